/*
 * Holds the updater's launcher-folder setting and builds the data-folder paths from it, along with
 * helpers that end processes by executable path, convert text and format sizes. The root set by
 * SetUpdaterRootFolder sits behind a mutex. When it is empty, LauncherFolder falls back to the
 * parent of the program's folder. TerminateProcessByPath takes a process snapshot and ends each
 * match through a Linux pidfd, first with SIGTERM and then with SIGKILL.
 */
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"

#include "Platform/ProcessSnapshot.h"
#include "Source/D7XUtilsFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every read and write of g_root takes this lock.
std::mutex g_rootMutex;
QString g_root;

QString Ensured(const QString& path)
{
    // The result of mkpath is ignored, so the path is returned even when creating it fails.
    QDir().mkpath(path);
    return path;
}

int OpenPidFd(pid_t pid)
{
    // Raw syscall, which gives -1 on failure, for example when the process is already gone.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool SendSignal(int pidFd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
}

// True when the process behind the pidfd ended within `waitMs`.
bool WaitForEnd(int pidFd, int waitMs)
{
    // A pidfd becomes readable when its process ends, so POLLIN means the process ended.
    pollfd entry{pidFd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, waitMs);
        // An interrupted poll starts the whole wait again, so the total time can exceed waitMs.
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means a timeout; any other error also counts as not ended.
        return ready > 0;
    }
}

// Only the player's own processes are ended: as root, /proc shows everyone's.
bool OwnedByThisUser(pid_t pid)
{
    struct stat info {};
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    return ::stat(folder.constData(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

void SetUpdaterRootFolder(const QString& root)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
}

QString UpdaterRootFolder()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

QString UpdaterRootFromArgument(const QString& argument)
{
    QString folder = QDir::fromNativeSeparators(argument.trimmed());
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Every trailing slash is chopped, so "/" alone becomes empty, which LauncherFolder treats as
    // unset.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

namespace {

// The launcher folder whose data tree the updater uses.
QString LauncherFolder()
{
    const QString root = UpdaterRootFolder();
    if (!root.isEmpty())
        return root;
    // The updater lives in the launcher's Updater folder: its parent is the launcher folder.
    QDir parent(QCoreApplication::applicationDirPath());
    // At the filesystem root cdUp fails and leaves the program folder itself.
    parent.cdUp();
    return parent.absolutePath();
}

} // namespace

QString UpdaterAppDataPath()
{
    return D7XUtils::AppDataFolderOf(LauncherFolder());
}

QString UpdaterDownloadTempPath()
{
    return D7XUtils::DownloadTempFolderOf(LauncherFolder());
}

QString UpdaterCachesPath()
{
    return D7XUtils::DownloadCachesFolderOf(LauncherFolder());
}

QString UpdaterDownloadsPath()
{
    return D7XUtils::DownloadsFolderOf(LauncherFolder());
}

QString UpdaterSentryDatabasePath()
{
    return Ensured(UpdaterAppDataPath() + QStringLiteral("/Updater/.sentry-native"));
}

QString ResourceImagePath(const QString& name)
{
    if (name.isEmpty())
        return {};
    // No separator is inserted between the program folder and "Resource".
    return D7XUtils::GetAppDirPath() + QStringLiteral("Resource/Images/") + name;
}

bool TerminateProcessByPath(const QString& path, int waitMs)
{
    // An empty comparable path matches nothing, so the function returns false at once.
    const QString target = D7XPlatform::ProcessSnapshot::ComparablePath(path);
    if (target.isEmpty())
        return false;
    bool anyEnded = false;
    for (const D7XPlatform::ProcessInfo& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        // Skips the updater's own process and processes of other users.
        if (process.executablePath != target || process.pid == ::getpid() || !OwnedByThisUser(process.pid))
            continue;
        const int pidFd = OpenPidFd(process.pid);
        if (pidFd < 0)
            continue;
        // The pidfd names the process from here on; the start time proves it is
        // still the one the snapshot saw, not a new one under a reused pid.
        if (D7XPlatform::ProcessSnapshot::ReadStartTime(process.pid) != process.startTime || !SendSignal(pidFd, SIGTERM)) {
            ::close(pidFd);
            continue;
        }
        bool ended = WaitForEnd(pidFd, waitMs);
        // SIGKILL gets a fixed 5000 ms; a process that still has not ended does not count.
        if (!ended && SendSignal(pidFd, SIGKILL))
            ended = WaitForEnd(pidFd, 5000);
        // True as soon as any one match ended, even if others did not.
        anyEnded = anyEnded || ended;
        ::close(pidFd);
    }
    return anyEnded;
}

std::wstring Utf8ToWide(const char* text)
{
    if (!text)
        return {};
    const QByteArray bytes(text);
    // Genuine U+FFFD bytes in the input are allowed, and only decode failures are rejected: a lone
    // byte 0xFF decodes to U+FFFD without EF BF BD in the input, so the result is empty.
    QString decoded = QString::fromUtf8(bytes);
    // Text that is not UTF-8 decodes into replacement characters: no result then.
    if (decoded.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return {};
    return decoded.toStdWString();
}

QString FontFamilyForLocale(const QString& localeName)
{
    // Matches exact names only, so "ja" alone gets the default family.
    if (localeName == QLatin1String("ja_JP"))
        return QStringLiteral("Noto Sans JP");
    if (localeName == QLatin1String("zh_CN"))
        return QStringLiteral("Noto Sans SC");
    if (localeName == QLatin1String("zh_TW"))
        return QStringLiteral("Noto Sans TC");
    return QStringLiteral("Pretendard JP");
}

std::string FormatByteSize(long long bytes, int mode)
{
    constexpr double kKb = 1024.0;
    constexpr double kMb = 1024.0 * 1024.0;
    constexpr double kGb = 1024.0 * 1024.0 * 1024.0;
    char text[64] = {};
    const auto value = static_cast<double>(bytes);
    // Mode 0 picks the largest unit the value reaches: 1536 gives "1.50 KB" and 1048576 gives
    // "1.00 MB". Below 1024 the count prints whole, with "B". Any mode other than 0 to 2 returns
    // an empty string.
    switch (mode) {
    case 1:
        std::snprintf(text, sizeof text, "%.2f MB", value / kMb);
        break;
    case 2:
        std::snprintf(text, sizeof text, "%.2f GB", value / kGb);
        break;
    case 0:
        if (value >= kGb)
            std::snprintf(text, sizeof text, "%.2f GB", value / kGb);
        else if (value >= kMb)
            std::snprintf(text, sizeof text, "%.2f MB", value / kMb);
        else if (value >= kKb)
            std::snprintf(text, sizeof text, "%.2f KB", value / kKb);
        else
            std::snprintf(text, sizeof text, "%lld B", bytes);
        break;
    default:
        return {};
    }
    return text;
}
