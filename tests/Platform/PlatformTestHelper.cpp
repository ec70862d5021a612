// Helper program for the Platform tests.
//   registry-write <folder> <key> <prefix> <count>
//       writes <count> REG_SZ values named <prefix><n> under HKCU\<key>
//   durable-write <path> <text>
//       replaces <path> with <text> as a durable atomic write; prints why its
//       folder is not synced, if it is not; exit 1 when the write failed
#include "Platform/AtomicFile.h"
#include "Platform/RegistryStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 5 && arguments[0] == QLatin1String("registry-write")) {
        D7XPlatform::RegistryStore store(arguments[1]);
        const int count = arguments[4].toInt();
        for (int i = 0; i < count; ++i) {
            const QString name = arguments[3] + QString::number(i);
            if (!store.WriteString(HKEY_CURRENT_USER, arguments[2], name, name)) {
                std::fprintf(stderr, "write %d failed\n", i);
                return 1;
            }
        }
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == QLatin1String("durable-write")) {
        D7XPlatform::AtomicFile::Options options;
        options.durable = true;
        D7XPlatform::AtomicFile::Writer writer(arguments[1], options);
        if (!writer.Open() || !writer.Write(arguments[2].toUtf8()) || !writer.Commit()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(writer.ErrorString()));
            return 1;
        }
        std::printf("%s", qUtf8Printable(writer.FolderSyncError()));
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
