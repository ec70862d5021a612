#pragma once

#include "tests/support/LoopbackTlsServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace D7XTest {

// A crash-report service on loopback HTTPS: takes envelopes posted to a
// project's envelope endpoint, keeps them parsed, and can refuse, fail or hang
// on purpose. Programs reach it through a DSN and trust it through the extra-CA
// setting.
class CrashReportReceiver
{
public:
    enum class Mode {
        Accept,      // 200
        Refuse,      // 400: the envelope is bad for good
        Unavailable, // 503: try again later
        NeverAnswer, // holds the request until released
    };

    struct Envelope
    {
        QJsonObject header;
        QJsonObject itemHeader;
        QJsonObject event;
        QByteArray raw;
        QString auth; // the X-Sentry-Auth header
    };

    static constexpr const char* kPublicKey = "d7xtestpublickey";
    static constexpr const char* kProjectId = "42";

    CrashReportReceiver();
    ~CrashReportReceiver();

    bool Start();
    void SetMode(Mode mode);
    // Lets held requests go (they are answered 503).
    void ReleaseHeldRequests();

    QString Dsn() const;
    QString CaFile() const { return m_server.caFile(); }

    // Envelopes accepted so far, in arrival order.
    std::vector<Envelope> Envelopes() const;
    // Every request that reached the endpoint, answered or not.
    int RequestCount() const;
    // Waits until at least `count` envelopes were accepted.
    bool WaitForEnvelopes(std::size_t count, int timeoutMs) const;
    bool WaitForRequests(int count, int timeoutMs) const;

    // Splits an envelope into its header, item header and event.
    static std::optional<Envelope> Parse(const QByteArray& raw);
    // The envelopes waiting to be sent in a crash-report database folder.
    static std::vector<Envelope> PendingIn(const QString& database);

private:
    LoopbackTlsServer m_server;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Mode m_mode = Mode::Accept;
    bool m_released = false;
    int m_requests = 0;
    std::vector<Envelope> m_envelopes;
};

} // namespace D7XTest
