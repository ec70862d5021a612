#pragma once

#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Sandbox/ServerThread.h"

#include <httplib.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace D7XSandbox {

// HTTPS on loopback for every host kind and mode on one port: finds the host
// kind and mode from the Host header, records the request, applies a switched
// fault, opens an encrypted request, runs the route and seals its answer.
// Paths under /_sandbox/ on any host are the test hooks (not recorded):
//   GET|DELETE /_sandbox/requests    the recorded requests / forget them
//   GET|POST|DELETE /_sandbox/faults the fault switches (see FaultSwitches)
//   GET /_sandbox/health
class SandboxServer
{
public:
    static constexpr size_t kMaxRequestBodyBytes = 16u * 1024 * 1024;

    explicit SandboxServer(SandboxState& state);
    ~SandboxServer();

    // Binds `address` (a loopback address only) and `port` (0: any free one),
    // before the state folder is prepared: a start refused for its port
    // leaves the last run's certificate and request log as they are.
    bool Bind(const QString& address, int port, QString* error);
    // With the state prepared: takes its server certificate and serves on a
    // thread of its own.
    bool Serve(QString* error);
    void Stop();
    int Port() const { return m_port; }

    // libcurl connect-to entries that send every sandbox host name, on the
    // ports the programs use (443 and the launcher API's), to this server.
    QStringList ConnectToEntries() const;

private:
    // Reads the body itself, within kMaxRequestBodyBytes, then handles the request.
    void HandleWithBody(const httplib::Request& http, httplib::Response& response,
                        const httplib::ContentReader& reader);
    void Handle(const httplib::Request& http, httplib::Response& response);
    bool HandleHook(const httplib::Request& http, httplib::Response& response);
    // Opens an encrypted request into `body`; the error text when it does not open.
    QString OpenEnvelope(const httplib::Request& http, QJsonObject& body) const;
    void Seal(Answer& answer) const;
    void Record(const httplib::Request& http, const QString& hostKind, std::optional<ServerMode> mode,
                const QJsonObject& envelopeBody, const QString& envelopeError);

    SandboxState& m_state;
    std::unique_ptr<httplib::SSLServer> m_server;
    ServerThread m_thread;
    int m_port = -1;
};

} // namespace D7XSandbox
