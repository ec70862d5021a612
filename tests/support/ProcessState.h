#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace D7XTest {

// The kernel's one-letter state of a process ("R" running, "S" sleeping in a
// wait, "Z" ended but not yet reaped, ...), or of one thread of it; 0 when
// there is no such process or thread.
inline char ProcessState(qint64 pid, qint64 thread = 0)
{
    QFile stat(thread ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread)
                      : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) S ...": the name may hold anything, so the state follows the last ") ".
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(") ");
    return end >= 0 && text.size() > end + 2 ? text.at(end + 2) : 0;
}

} // namespace D7XTest
