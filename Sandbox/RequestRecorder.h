#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>

namespace D7XSandbox {

// Every request the sandbox served, in arrival order, so tests can assert what
// a program sent. Kept in memory (GET /_sandbox/requests) and appended as one
// JSON line per request to a file in the state folder.
class RequestRecorder
{
public:
    explicit RequestRecorder(QString logFile);

    void Record(QJsonObject entry);
    QJsonArray All() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    QString m_logFile;
    QJsonArray m_entries;
    qint64 m_sequence = 0;
};

} // namespace D7XSandbox
