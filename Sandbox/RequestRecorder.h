#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <mutex>

namespace D7XSandbox {

// Every request the sandbox served, in arrival order, so tests can assert what
// a program sent. Kept in memory (GET /_sandbox/requests) and appended as one
// JSON line per request to a file in the state folder.
//
// A sandbox left running for days must not grow without end: past the bound
// (a number of requests, and bytes of their recorded form) the oldest are
// dropped from memory, and the log file starts afresh, its older lines kept
// once as "<file>.old".
class RequestRecorder
{
public:
    static constexpr int kDefaultMaxEntries = 10000;
    static constexpr qint64 kMaxBytes = 64ll * 1024 * 1024;

    explicit RequestRecorder(QString logFile, int maxEntries = kDefaultMaxEntries);

    void SetMaxEntries(int maxEntries);
    void Record(QJsonObject entry);
    QJsonArray All() const;
    void Clear();

private:
    void AppendToFile(const QByteArray& line);

    mutable std::mutex m_mutex;
    QString m_logFile;
    int m_maxEntries;
    std::deque<QByteArray> m_entries; // compact JSON of each entry
    qint64 m_bytes = 0;
    qint64 m_fileLines = -1; // lines in the log file; -1 until counted
    qint64 m_sequence = 0;
};

} // namespace D7XSandbox
