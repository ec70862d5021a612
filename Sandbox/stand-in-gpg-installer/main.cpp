// The stand-in for the Google Play Games installer that the sandbox serves for
// download: it "installs" by writing the key Play Games is recognised by into
// the registry store (HKLM "SOFTWARE\Google\Play Games Services"), as the real
// installer leaves it in the Windows registry, and ends.
#include "Platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    D7XPlatform::RegistryStore store;
    const QString key = QStringLiteral("SOFTWARE\\Google\\Play Games Services");
    const bool written =
        store.WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("InstalledBy"), QStringLiteral("d7x-stand-in-gpg-installer"))
        && store.WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("InstalledAt"),
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    std::fprintf(written ? stdout : stderr, "%s\n", written ? "Google Play Games (stand-in) installed."
                                                           : "Google Play Games (stand-in): cannot write the registry store.");
    return written ? 0 : 1;
}
