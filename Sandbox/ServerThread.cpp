#include "Sandbox/ServerThread.h"

#include <chrono>

namespace D7XSandbox {

ServerThread::~ServerThread()
{
    Stop();
}

int ServerThread::Start(httplib::Server& server, const std::string& host, int port)
{
    Stop();
    const int bound = port == 0 ? server.bind_to_any_port(host.c_str())
                                : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound <= 0)
        return -1;
    m_server = &server;
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // The socket is bound, so early connections queue; but a stop() that ran
    // before listen began would be forgotten and the join would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!server.is_running()) {
        Stop();
        return -1;
    }
    return bound;
}

void ServerThread::Stop()
{
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
    m_server = nullptr;
}

} // namespace D7XSandbox
