// Helper program for the Platform tests.
//   registry-write <folder> <key> <prefix> <count>
//       writes <count> REG_SZ values named <prefix><n> under HKCU\<key>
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
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
