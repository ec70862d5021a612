#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace D7XSandbox {

// Runs an httplib server on a thread of its own. Start binds first (port 0
// picks a free one), then listens, and returns once the server serves, so a
// Stop that follows at once is never lost.
class ServerThread
{
public:
    ServerThread() = default;
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread();

    // The bound port, or -1 when the address or port cannot be had.
    int Start(httplib::Server& server, const std::string& host, int port = 0);
    void Stop();

private:
    httplib::Server* m_server = nullptr;
    std::thread m_thread;
};

} // namespace D7XSandbox
