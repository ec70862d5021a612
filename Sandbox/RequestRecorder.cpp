#include "Sandbox/RequestRecorder.h"

#include <QFile>
#include <QJsonDocument>

namespace D7XSandbox {

RequestRecorder::RequestRecorder(QString logFile)
    : m_logFile(std::move(logFile))
{
}

void RequestRecorder::Record(QJsonObject entry)
{
    std::lock_guard lock(m_mutex);
    entry.insert(QStringLiteral("seq"), ++m_sequence);
    m_entries.append(entry);
    // Requests carry the sandbox's own made-up tokens; the file stays the
    // owner's alone all the same.
    QFile file(m_logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
}

QJsonArray RequestRecorder::All() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void RequestRecorder::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries = QJsonArray();
}

} // namespace D7XSandbox
