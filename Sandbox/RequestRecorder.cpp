#include "Sandbox/RequestRecorder.h"

#include <QFile>
#include <QJsonDocument>

namespace D7XSandbox {

RequestRecorder::RequestRecorder(QString logFile, int maxEntries)
    : m_logFile(std::move(logFile)), m_maxEntries(qMax(1, maxEntries))
{
}

void RequestRecorder::SetMaxEntries(int maxEntries)
{
    std::lock_guard lock(m_mutex);
    // The new bound takes effect at the next Record, which trims memory and can rotate the file.
    // Nothing is dropped at once.
    m_maxEntries = qMax(1, maxEntries);
}

void RequestRecorder::Record(QJsonObject entry)
{
    std::lock_guard lock(m_mutex);
    // Sequence numbers start at 1 and keep rising across Clear, so tests can tell later requests
    // apart.
    entry.insert(QStringLiteral("seq"), ++m_sequence);
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    m_bytes += line.size();
    m_entries.push_back(line);
    // The newest entry is always kept, even when it alone exceeds kMaxBytes. Example with a bound
    // of 2: recording a third entry drops the first.
    while (m_entries.size() > 1 &&
           (m_entries.size() > static_cast<size_t>(m_maxEntries) || m_bytes > kMaxBytes)) {
        m_bytes -= m_entries.front().size();
        m_entries.pop_front();
    }
    AppendToFile(line + '\n');
}

void RequestRecorder::AppendToFile(const QByteArray& line)
{
    QFile file(m_logFile);
    // The existing file's lines are counted once, at the first append, so a file left by an
    // earlier run counts toward rotation. A missing file counts as 0.
    if (m_fileLines < 0) {
        m_fileLines = 0;
        if (file.open(QIODevice::ReadOnly)) {
            while (!file.atEnd()) {
                file.readLine();
                ++m_fileLines;
            }
            file.close();
        }
    }
    // Rotation happens when the file already holds the bound, say 10000 lines, or when this line
    // would take it past 64 MiB. The previous ".old" is deleted, so only one older generation
    // survives, and the new file starts with this line.
    if (m_fileLines >= m_maxEntries || file.size() + line.size() > kMaxBytes) {
        const QString old = m_logFile + QStringLiteral(".old");
        QFile::remove(old);
        QFile::rename(m_logFile, old);
        m_fileLines = 0;
    }
    // Requests carry the sandbox's own made-up tokens; the file stays the
    // owner's alone all the same.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Permissions are set on every append, which also covers the fresh file after a rotation.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A line counts only when it was fully written.
        if (file.write(line) == line.size())
            ++m_fileLines;
    }
}

QJsonArray RequestRecorder::All() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray all;
    for (const QByteArray& line : m_entries)
        all.append(QJsonDocument::fromJson(line).object());
    return all;
}

void RequestRecorder::Clear()
{
    std::lock_guard lock(m_mutex);
    // The file's line count and the sequence are left alone, so the log file continues where it
    // was.
    m_entries.clear();
    m_bytes = 0;
}

} // namespace D7XSandbox
