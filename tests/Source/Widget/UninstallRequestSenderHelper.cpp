// Plays the game uninstaller's side of an uninstall request: sends one
// copy-data record to the running launcher's endpoint from a process of its
// own and prints what came back ("1", "0", or "none" when nobody answered).
//   UninstallRequestSenderHelper <key name> [dwData]
#include "Platform/CopyDataChannel.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString key = QString::fromUtf8(argv[1]);
    const quint64 dwData = argc > 2 ? QString::fromUtf8(argv[2]).toULongLong() : 1;
    const auto result = D7XPlatform::SendCopyData(QStringLiteral("DrevixLauncherMsgWnd"), dwData,
                                                  D7XPlatform::ToUtf16Payload(key), 3000);
    std::printf("%s\n", result ? QByteArray::number(*result).constData() : "none");
    return 0;
}
