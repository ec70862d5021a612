#include "tests/support/LoopbackTlsServer.h"

#include <QFile>

#include <chrono>
#include <stdexcept>

namespace D7XTest {

// An empty caCertificateFile selects fresh certificates under "tls". m_folder is declared before
// m_certificates, so it already exists when this initializer runs.
LoopbackTlsServer::LoopbackTlsServer(const TestCertificates& certificates)
    : m_certificates(certificates.caCertificateFile.isEmpty() ? MakeTestCertificates(m_folder.filePath("tls"))
                                                              : certificates)
{
    if (m_certificates.serverCertificateFile.isEmpty())
        throw std::runtime_error("cannot make test certificates");
    m_server = std::make_unique<httplib::SSLServer>(
        QFile::encodeName(m_certificates.serverCertificateFile).constData(),
        QFile::encodeName(m_certificates.serverKeyFile).constData());
    if (!m_server->is_valid())
        throw std::runtime_error("cannot load the test server certificate");
    // A request is counted when it arrives and recorded (with its body) after
    // it was answered; requests() waits for the recordings of every counted
    // request, so a client that already has its answer sees its request.
    m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        ++m_arrived;
        // Unhandled lets routing go on to the handlers registered on server().
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(m_mutex);
        std::string path = request.path;
        if (!request.params.empty()) {
            std::string query;
            for (const auto& [key, value] : request.params)
                query += (query.empty() ? "?" : "&") + key + "=" + value;
            path += query;
        }
        m_requests.push_back({request.method, path, request.headers, request.body});
        m_recorded.notify_all();
    });
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    Stop();
}

bool LoopbackTlsServer::Start()
{
    m_port = m_thread.Start(*m_server, "127.0.0.1");
    return m_port > 0;
}

void LoopbackTlsServer::Stop()
{
    m_thread.Stop();
}

QString LoopbackTlsServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(m_port);
}

std::vector<LoopbackTlsServer::RecordedRequest> LoopbackTlsServer::requests() const
{
    std::unique_lock lock(m_mutex);
    // If the five seconds run out, the wait returns anyway, and the list may lack requests that
    // are still being answered.
    m_recorded.wait_for(lock, std::chrono::seconds(5),
                        [this] { return m_requests.size() + m_cleared >= m_arrived; });
    return m_requests;
}

void LoopbackTlsServer::clearRequests()
{
    std::unique_lock lock(m_mutex);
    m_recorded.wait_for(lock, std::chrono::seconds(5),
                        [this] { return m_requests.size() + m_cleared >= m_arrived; });
    // Counting dropped records in m_cleared keeps the balance with m_arrived, so later waits do
    // not wait for requests that were already cleared.
    m_cleared += m_requests.size();
    m_requests.clear();
}

} // namespace D7XTest
