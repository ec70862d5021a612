#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace D7XSandbox {

// Runs an httplib server on a thread of its own. Start binds first (port 0
// picks a free one), then listens, and returns once the server serves, so a
// Stop that follows at once is never lost. Bind and Listen apart let a caller
// have its port before it prepares what the server needs to answer.
class ServerThread
{
public:
    ServerThread() = default;
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread();

    // The bound port, or -1 when the address or port cannot be had; then
    // `bindError` (when given) receives the system's error number of the bind,
    // 0 when it was something else.
    int Start(httplib::Server& server, const std::string& host, int port = 0, int* bindError = nullptr);
    // Start's two steps: Bind as Start; Listen, on a server Bind bound, true
    // once it serves.
    int Bind(httplib::Server& server, const std::string& host, int port = 0, int* bindError = nullptr);
    bool Listen();
    void Stop();

private:
    httplib::Server* m_server = nullptr;
    std::thread m_thread;
};

} // namespace D7XSandbox
