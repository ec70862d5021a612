#pragma once

#include "Source/D7XHttpPolicy.h"
#include "tests/support/LoopbackTlsServer.h"

#include <httplib.h>

#include <atomic>
#include <string>

namespace D7XTest {

// An answer that does not end, as a broken or hostile server sends it: chunks
// of JSON white space until the client hangs up. Bounded all the same
// (kMaxBytes), so a client that never stops still lets the test end; Sent()
// tells how much went out before the client stopped reading.
class EndlessAnswer
{
public:
    static constexpr long long kChunkBytes = 64 * 1024;
    static constexpr long long kMaxBytes = 128LL * 1024 * 1024;
    // Far below kMaxBytes, above an API answer's limit plus what the loopback
    // sockets in between can hold (their buffers grow to tens of MiB): a
    // client that stops at its limit leaves the answer well short of this.
    static constexpr long long kBoundedBytes = 64LL * 1024 * 1024;

    void Provide(httplib::Response& response)
    {
        response.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
            if (m_sent >= kMaxBytes) {
                sink.done();
                return true;
            }
            const std::string chunk(static_cast<size_t>(kChunkBytes), ' ');
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            m_sent += kChunkBytes;
            return true;
        });
    }

    long long Sent() const { return m_sent; }

private:
    std::atomic<long long> m_sent{0};
};

// A loopback HTTPS server whose POST to `path` gets an endless answer, trusted
// through the HTTP policy while this object lives (the policy as it was comes
// back afterwards).
class EndlessAnswerServer
{
public:
    explicit EndlessAnswerServer(const std::string& path)
    {
        m_server.server().Post(path, [this](const httplib::Request&, httplib::Response& response) {
            m_answer.Provide(response);
        });
        D7XHttpPolicy::Options trusting = m_saved;
        trusting.extraCaFile = m_server.caFile();
        m_started = m_server.Start() && D7XHttpPolicy::Configure(trusting);
    }
    ~EndlessAnswerServer() { D7XHttpPolicy::Configure(m_saved); }

    bool IsReady() const { return m_started; }
    QString Url(const QString& path) const { return m_server.baseUrl() + path; }
    long long Sent() const { return m_answer.Sent(); }

private:
    EndlessAnswer m_answer;
    LoopbackTlsServer m_server;
    const D7XHttpPolicy::Options m_saved = D7XHttpPolicy::Current();
    bool m_started = false;
};

} // namespace D7XTest
