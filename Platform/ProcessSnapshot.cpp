#include "Platform/ProcessSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace D7XPlatform::ProcessSnapshot {

namespace {

const QString kDeletedSuffix = QStringLiteral(" (deleted)");

std::optional<QString> ReadExecutablePath(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    QString path = QString::fromUtf8(buffer, length);
    if (path.endsWith(kDeletedSuffix))
        path.chop(kDeletedSuffix.size());
    return path;
}

bool ParsePid(const char* text, pid_t* pid)
{
    if (!text || !*text)
        return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > INT_MAX)
            return false;
    }
    *pid = static_cast<pid_t>(value);
    return value > 0;
}

} // namespace

std::optional<std::uint64_t> ReadStartTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold blanks and parentheses: fields after it
    // are counted from its last closing parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state), so field 22 is fields[19].
    constexpr int kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t startTime = fields[kStartTimeIndex].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return startTime;
}

std::optional<ProcessInfo> ReadProcess(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QString> path = ReadExecutablePath(pid);
    if (!path)
        return std::nullopt;
    const std::optional<std::uint64_t> startTime = ReadStartTime(pid);
    if (!startTime)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.startTime = *startTime;
    info.executablePath = *path;
    info.name = QFileInfo(*path).fileName();
    if (info.name.isEmpty())
        info.name = *path;
    return info;
}

QList<ProcessInfo> TakeSnapshot()
{
    QList<ProcessInfo> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        if (!ParsePid(entry->d_name, &pid))
            continue;
        if (std::optional<ProcessInfo> info = ReadProcess(pid))
            processes.append(*info);
    }
    ::closedir(proc);
    return processes;
}

QString ComparablePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QDir::cleanPath(info.absoluteFilePath());
}

bool IsRunningExecutable(const QString& path)
{
    const QString wanted = ComparablePath(path);
    if (wanted.isEmpty())
        return false;
    for (const ProcessInfo& process : TakeSnapshot()) {
        if (process.executablePath == wanted)
            return true;
    }
    return false;
}

} // namespace D7XPlatform::ProcessSnapshot
