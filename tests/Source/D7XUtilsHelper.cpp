// Helper program for the D7XUtils tests: answers one question per run, so each
// run can have its own locale environment.
//   system-ui-language   prints D7XUtils::GetSystemUiLanguage()
#include "Source/D7XUtils.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList {QStringLiteral("system-ui-language")}) {
        std::printf("%s\n", D7XUtils::GetSystemUiLanguage().toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
