/*
 * Finds the per-user autostart folder, maps an entry name to its .desktop file there, and writes,
 * removes or checks that file. Each entry point goes through FilePath first, so a name that could
 * point outside the folder is refused before the file system is touched.
 */
#include "Platform/AutostartEntry.h"

#include "Platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace D7XPlatform::AutostartEntry {

QString Folder()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome) + QStringLiteral("/autostart");
    return QDir::homePath() + QStringLiteral("/.config/autostart");
}

QString FilePath(const QString& name)
{
    // Refusing "/", "." and ".." keeps the result inside Folder(); "../x" or "a/b" gives an empty
    // path.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return {};
    return Folder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool Enable(const QString& name, const QString& displayName, const QStringList& command, QString* error)
{
    const QString path = FilePath(name);
    if (path.isEmpty() || command.isEmpty()) {
        if (error)
            *error = QStringLiteral("invalid autostart entry");
        return false;
    }
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the write.
    if (!QDir().mkpath(Folder())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(Folder());
        return false;
    }
    DesktopEntry entry;
    entry.type = DesktopEntry::Type::Application;
    entry.name = displayName;
    entry.exec = command;
    entry.autostartEnabled = true;
    return WriteDesktopEntryFile(path, entry, error);
}

bool Disable(const QString& name)
{
    const QString path = FilePath(name);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

bool Exists(const QString& name)
{
    const QString path = FilePath(name);
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace D7XPlatform::AutostartEntry
