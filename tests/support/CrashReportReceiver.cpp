/*
 * Serves a loopback HTTPS envelope endpoint whose answer depends on a mode the test sets. The
 * handler runs on the server's threads while the test reads, so the mode, the counters and the
 * accepted envelopes sit behind one mutex. One condition variable wakes the waits for counts and
 * the requests held in NeverAnswer mode. Parse splits the envelope format and is shared with
 * PendingIn, which reads envelopes the crash-report store has left on disk.
 */
#include "tests/support/CrashReportReceiver.h"

#include "Platform/CrashEnvelopeStore.h"

#include <QFile>

#include <QJsonDocument>

#include <chrono>

namespace D7XTest {

CrashReportReceiver::CrashReportReceiver()
{
    m_server.server().Post(std::string("/api/") + kProjectId + "/envelope/",
                           [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(m_mutex);
        // Counted before the mode is looked at, so refused, failing and held requests count too,
        // and WaitForRequests can see a request while it is still held.
        ++m_requests;
        m_changed.notify_all();
        switch (m_mode) {
        case Mode::Accept: {
            std::optional<Envelope> envelope = Parse(QByteArray::fromStdString(request.body));
            // A body that does not parse gets 400 even in Accept mode and is not kept.
            if (!envelope) {
                response.status = 400;
                return;
            }
            envelope->auth = QString::fromStdString(request.get_header_value("X-Sentry-Auth"));
            m_envelopes.push_back(*envelope);
            m_changed.notify_all();
            response.status = 200;
            response.set_content("{\"id\":\"" + envelope->header.value("event_id").toString().toStdString() + "\"}",
                                 "application/json");
            return;
        }
        case Mode::Refuse:
            response.status = 400;
            return;
        case Mode::Unavailable:
            response.status = 503;
            return;
        case Mode::NeverAnswer:
            // Bounded so a forgotten release cannot hang the suite.
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
            response.status = 503;
            return;
        }
    });
}

CrashReportReceiver::~CrashReportReceiver()
{
    // Held handlers are let go before the server stops, so none of them sits out its 30 s wait.
    ReleaseHeldRequests();
    m_server.Stop();
}

bool CrashReportReceiver::Start()
{
    return m_server.Start();
}

void CrashReportReceiver::SetMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void CrashReportReceiver::ReleaseHeldRequests()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

QString CrashReportReceiver::Dsn() const
{
    return QStringLiteral("https://%1@localhost:%2/%3").arg(kPublicKey).arg(m_server.port()).arg(kProjectId);
}

std::vector<CrashReportReceiver::Envelope> CrashReportReceiver::Envelopes() const
{
    std::lock_guard lock(m_mutex);
    return m_envelopes;
}

int CrashReportReceiver::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool CrashReportReceiver::WaitForEnvelopes(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_envelopes.size() >= count; });
}

bool CrashReportReceiver::WaitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests >= count; });
}

std::optional<CrashReportReceiver::Envelope> CrashReportReceiver::Parse(const QByteArray& raw)
{
    const qsizetype firstEnd = raw.indexOf('\n');
    if (firstEnd < 0)
        return std::nullopt;
    const qsizetype secondEnd = raw.indexOf('\n', firstEnd + 1);
    if (secondEnd < 0)
        return std::nullopt;
    Envelope envelope;
    envelope.raw = raw;
    const QJsonDocument header = QJsonDocument::fromJson(raw.left(firstEnd));
    const QJsonDocument itemHeader = QJsonDocument::fromJson(raw.mid(firstEnd + 1, secondEnd - firstEnd - 1));
    if (!header.isObject() || !itemHeader.isObject())
        return std::nullopt;
    envelope.header = header.object();
    envelope.itemHeader = itemHeader.object();
    // A missing or non-integer length reads as -1 and rejects the envelope. The event must fit in
    // the body: with secondEnd 50 and length 10, the body needs at least 61 bytes.
    const qint64 length = envelope.itemHeader.value("length").toInteger(-1);
    if (length < 0 || secondEnd + 1 + length > raw.size())
        return std::nullopt;
    const QJsonDocument event = QJsonDocument::fromJson(raw.mid(secondEnd + 1, length));
    if (!event.isObject())
        return std::nullopt;
    envelope.event = event.object();
    return envelope;
}

std::vector<CrashReportReceiver::Envelope> CrashReportReceiver::PendingIn(const QString& database)
{
    D7XPlatform::CrashEnvelopeStore store;
    std::vector<Envelope> envelopes;
    // A database that cannot be opened gives an empty list; files that cannot be read or parsed
    // are skipped.
    if (!store.Open(database.toStdString()))
        return envelopes;
    for (const std::string& path : store.Pending()) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto envelope = Parse(file.readAll()))
            envelopes.push_back(*envelope);
    }
    return envelopes;
}

} // namespace D7XTest
