#include "Sandbox/ServerThread.h"

#include <cerrno>
#include <chrono>

#include <sys/socket.h>

namespace D7XSandbox {

ServerThread::~ServerThread()
{
    Stop();
}

int ServerThread::Start(httplib::Server& server, const std::string& host, int port, int* bindError)
{
    const int bound = Bind(server, host, port, bindError);
    return bound > 0 && Listen() ? bound : -1;
}

int ServerThread::Bind(httplib::Server& server, const std::string& host, int port, int* bindError)
{
    Stop();
    if (bindError)
        *bindError = 0;
    // The library's default on Linux is SO_REUSEPORT, with which a second
    // server binds a port another one already listens on and both answer.
    // SO_REUSEADDR alone still lets a server come back on its port at once
    // while connections of its last run linger, but never beside a live one.
    server.set_socket_options([](socket_t descriptor) {
        const int yes = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port(host.c_str())
                                : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound <= 0) {
        if (bindError)
            *bindError = errno;
        return -1;
    }
    m_server = &server;
    return bound;
}

bool ServerThread::Listen()
{
    if (!m_server || m_thread.joinable())
        return false;
    httplib::Server& server = *m_server;
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // The socket is bound, so early connections queue; but a stop() that ran
    // before listen began would be forgotten and the join would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!server.is_running()) {
        Stop();
        return false;
    }
    return true;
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
