#include "Platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform::KnownFolders {
namespace {

QString HomeFolder()
{
    return QDir::homePath();
}

QString AbsoluteEnvironmentFolder(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // The XDG rules say a relative value is invalid and must be ignored.
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return QString();
    return QDir::cleanPath(value);
}

// A folder we may keep private files in: a real folder (not a link), ours, and
// not open to others.
bool IsOwnPrivateFolder(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString UserDataFolder()
{
    const QString configured = AbsoluteEnvironmentFolder("XDG_DATA_HOME");
    if (!configured.isEmpty())
        return configured;
    return HomeFolder() + QStringLiteral("/.local/share");
}

QString DrevixDataFolder()
{
    return UserDataFolder() + QStringLiteral("/Drevix");
}

QString ProgramDataFolder()
{
    return DrevixDataFolder() + QStringLiteral("/ProgramData");
}

QString DesktopFolder()
{
    QString configHome = AbsoluteEnvironmentFolder("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = HomeFolder() + QStringLiteral("/.config");
    QFile dirs(configHome + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression entry(QStringLiteral("^\\s*XDG_DESKTOP_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        while (!dirs.atEnd()) {
            const QString line = QString::fromUtf8(dirs.readLine()).trimmed();
            const auto match = entry.match(line);
            if (!match.hasMatch())
                continue;
            QString value = match.captured(1);
            value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            if (value.startsWith(QStringLiteral("$HOME")))
                value = HomeFolder() + value.mid(5);
            // "$HOME/" alone means the desktop is switched off; the home folder is
            // what file managers then show, and we do the same.
            if (QDir::isAbsolutePath(value))
                return QDir::cleanPath(value);
        }
    }
    return HomeFolder() + QStringLiteral("/Desktop");
}

QString RuntimeFolder()
{
    const QString runtime = AbsoluteEnvironmentFolder("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsOwnPrivateFolder(runtime))
        return runtime;

    // The temporary folder is everybody's: another user may have made the folder first, or made
    // it open. Such a folder never holds our locks or sockets.
    const QString shared = QDir::tempPath() + QStringLiteral("/drevix-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(shared);
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        if (IsOwnPrivateFolder(shared))
            return shared;
    }
    const QString own = DrevixDataFolder() + QStringLiteral("/Runtime");
    if (!MakePrivateFolder(own) || !IsOwnPrivateFolder(own))
        return QString();
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        qWarning("Runtime folder %s is not this user's private folder; locks and sockets live in %s instead",
                 qUtf8Printable(shared), qUtf8Printable(own));
    return own;
}

bool MakePrivateFolder(const QString& path, unsigned mode)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !MakePrivateFolder(parent, mode))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), mode) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(clean).isDir();
}

} // namespace D7XPlatform::KnownFolders
