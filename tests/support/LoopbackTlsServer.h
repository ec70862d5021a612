#pragma once

#include "Sandbox/ServerThread.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TempFolder.h"

#include <httplib.h>

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace D7XTest {

// An HTTPS server on 127.0.0.1 with an ephemeral port and a certificate from a
// CA made for this server. Register handlers on server() before Start().
// Every request is recorded so tests can assert what was sent.
class LoopbackTlsServer
{
public:
    struct RecordedRequest
    {
        std::string method;
        std::string path; // with the query
        httplib::Headers headers;
        std::string body;
    };

    explicit LoopbackTlsServer(const TestCertificates& certificates = {});
    ~LoopbackTlsServer();

    httplib::SSLServer& server() { return *m_server; }
    bool Start();
    void Stop();

    int port() const { return m_port; }
    // "https://localhost:<port>" — a name the certificate holds.
    QString baseUrl() const;
    QString caFile() const { return m_certificates.caCertificateFile; }
    const TestCertificates& certificates() const { return m_certificates; }

    // Every request that has reached the server, each once it was answered.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    TempFolder m_folder;
    TestCertificates m_certificates;
    std::unique_ptr<httplib::SSLServer> m_server;
    D7XSandbox::ServerThread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<RecordedRequest> m_requests;
    size_t m_arrived = 0; // requests that reached routing
    size_t m_cleared = 0; // recorded requests dropped by clearRequests()
};

} // namespace D7XTest
