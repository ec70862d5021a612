/*
 * Runs a real nginx for one test. Start picks a free loopback port, writes nginx.conf into the
 * temporary prefix for that port, launches nginx in the foreground and polls the port until it
 * accepts a connection, retrying on a fresh port up to five times. Stop thaws any frozen workers
 * before sending SIGTERM and kills the master if it does not end. FreezeWorkers stops and
 * continues the workers, whose pids come from the master's /proc children list. AccessLog parses
 * the custom log format that the configuration sets, waiting until the file stops growing, and
 * RequestsFor filters those entries by uri.
 */
#include "tests/Source/NginxServer.h"

#include "tests/support/ChildLifetime.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace D7XTest {

namespace {

// Asks the kernel for an unused loopback port by binding to port 0 and reading back the port it
// assigned. The socket is closed before returning, so the port is only likely to stay free.
// Returns -1 when the socket, bind or getsockname call fails.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Searches PATH first, then /usr/sbin and /sbin in case PATH does not hold them. An empty result
// means nginx was not found, which Start treats as failure.
QString NginxProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

} // namespace

// The certificates are made in a folder inside m_prefix. This works because m_prefix is declared
// before m_certificates and is therefore constructed first; reordering those members would hand an
// unconstructed folder to MakeTestCertificates.
NginxServer::NginxServer(QString root, Options options)
    : m_root(std::move(root)),
      m_options(std::move(options)),
      m_certificates(MakeTestCertificates(m_prefix.filePath(QStringLiteral("tls"))))
{
}

NginxServer::~NginxServer()
{
    Stop();
}

QString NginxServer::baseUrl() const
{
    // m_port stays -1 until Start succeeds, so a URL taken before that names port -1.
    return QStringLiteral("https://localhost:%1").arg(m_port);
}

bool NginxServer::WriteConfiguration(int port)
{
    const QString prefix = m_prefix.path();
    for (const char* folder : {"logs", "tmp"})
        QDir(prefix).mkpath(QString::fromLatin1(folder));
    // As root, nginx would hand its workers to "nobody", who cannot read the
    // test's private folders.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
    // daemon off keeps the master as the process QProcess started, and a single worker gives
    // WorkerPids one child to find. Every path nginx writes is under the prefix. The five fields
    // of the engine log format, in order, are what ReadAccessLog's expression parses. The .arg
    // chain fills every %1 with the prefix, then %2 with the port, then %3 with an empty string or
    // " http2" after ssl, then the certificate, key, root and the caller's extra directives.
    const QString configuration =
        user
        + QStringLiteral(
              "daemon off;\n"
              "master_process on;\n"
              "worker_processes 1;\n"
              "pid %1/nginx.pid;\n"
              "error_log %1/logs/error.log info;\n"
              "events { worker_connections 512; }\n"
              "http {\n"
              "  log_format engine '$request_method $uri $status \"$http_range\" $body_bytes_sent';\n"
              "  access_log %1/logs/access.log engine;\n"
              "  client_body_temp_path %1/tmp/body;\n"
              "  proxy_temp_path %1/tmp/proxy;\n"
              "  fastcgi_temp_path %1/tmp/fastcgi;\n"
              "  uwsgi_temp_path %1/tmp/uwsgi;\n"
              "  scgi_temp_path %1/tmp/scgi;\n"
              "  default_type application/octet-stream;\n"
              "  sendfile on;\n"
              "  keepalive_requests 100000;\n"
              "  server {\n"
              "    listen 127.0.0.1:%2 ssl%3;\n"
              "    server_name localhost;\n"
              "    ssl_certificate %4;\n"
              "    ssl_certificate_key %5;\n"
              "    root %6;\n"
              "    %7\n"
              "  }\n"
              "}\n")
              .arg(prefix)
              .arg(port)
              .arg(m_options.http2 ? QStringLiteral(" http2") : QString())
              .arg(m_certificates.serverCertificateFile, m_certificates.serverKeyFile, m_root,
                   m_options.serverDirectives);
    QFile file(m_prefix.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(configuration.toUtf8());
    return true;
}

bool NginxServer::Start()
{
    const QString program = NginxProgram();
    // Without nginx or a server certificate there is nothing to start, so it fails at once rather
    // than trying five ports.
    if (program.isEmpty() || m_certificates.serverCertificateFile.isEmpty())
        return false;
    // The port is free when chosen and nginx binds it a moment later; another
    // test may take it meanwhile, so try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port <= 0 || !WriteConfiguration(port))
            return false;
        // A log left by an earlier attempt or run is removed, so the entries a test reads start
        // with this server's first request.
        QFile::remove(m_prefix.filePath(QStringLiteral("logs/access.log")));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // nginx's fast stop takes its workers down too.
        EndWithTestProgram(m_process, SIGTERM);
        m_process.start(program, {QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-e"),
                                  m_prefix.filePath(QStringLiteral("logs/error.log")), QStringLiteral("-c"),
                                  m_prefix.filePath(QStringLiteral("nginx.conf"))});
        if (!m_process.waitForStarted(5000))
            return false;
        // Polls for up to 100 rounds, each a 100 ms connect plus a 20 ms sleep, about 12 seconds
        // in all. It gives up early once nginx exits, as it does when it cannot bind the port. The
        // first accepted connection fixes m_port.
        for (int wait = 0; wait < 100 && m_process.state() == QProcess::Running; ++wait) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
            if (probe.waitForConnected(100)) {
                m_port = port;
                return true;
            }
            QThread::msleep(20);
        }
        // Ends a master that is still running but never accepted a connection, so the next attempt
        // starts clean on a new port.
        Stop();
    }
    return false;
}

void NginxServer::Stop()
{
    // There is nothing to do when nginx never started or has already ended, which keeps the
    // destructor's call harmless after a failed Start or an earlier Stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A stopped worker cannot act on SIGTERM until it is continued, so the workers are thawed
    // first; otherwise the master would wait on them and end only through the kill.
    FreezeWorkers(false);
    // SIGTERM is nginx's fast stop; a master that does not go is killed.
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // The fast stop gets five seconds; after that QProcess kills the master and waits two more.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QList<pid_t> NginxServer::WorkerPids() const
{
    QList<pid_t> pids;
    const qint64 master = m_process.processId();
    // The kernel lists the direct children of the master's main thread in this file, separated by
    // spaces, and simplified drops the trailing newline. If the file cannot be opened, as when no
    // master is running, the list is empty.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(master));
    if (!children.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& pid : children.readAll().simplified().split(' ')) {
        if (!pid.isEmpty())
            pids.append(static_cast<pid_t>(pid.toInt()));
    }
    return pids;
}

bool NginxServer::FreezeWorkers(bool frozen)
{
    const QList<pid_t> pids = WorkerPids();
    for (const pid_t pid : pids)
        ::kill(pid, frozen ? SIGSTOP : SIGCONT);
    // The result says only that workers were found, not that each signal was delivered.
    return !pids.isEmpty();
}

QList<NginxServer::AccessEntry> NginxServer::AccessLog() const
{
    // nginx writes a request's line just after its last byte went out, so a
    // client can be done a moment before the line is there: read until the
    // log holds still.
    QList<AccessEntry> entries = ReadAccessLog();
    // Waits for at most 50 rounds of 50 ms, about 2.5 seconds. Two reads in a row with the same
    // count end the wait: with 3 entries and then 4 it reads again, and with 4 and then 4 it
    // returns the 4.
    for (int round = 0; round < 50; ++round) {
        QThread::msleep(50);
        QList<AccessEntry> again = ReadAccessLog();
        if (again.size() == entries.size())
            break;
        entries = std::move(again);
    }
    return entries;
}

QList<NginxServer::AccessEntry> NginxServer::ReadAccessLog() const
{
    QList<AccessEntry> entries;
    QFile file(m_prefix.filePath(QStringLiteral("logs/access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // Matches the engine format line by line: method, uri, numeric status, the Range value inside
    // its quotes, and the byte count. Lines that do not match, such as the empty piece after the
    // final newline, are skipped.
    static const QRegularExpression line(QStringLiteral("^(\\S+) (\\S+) (\\d+) \"([^\"]*)\" (\\d+)$"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        entries.append({match.captured(1), match.captured(2), match.captured(3).toInt(), match.captured(4),
                        match.captured(5).toLongLong()});
    }
    return entries;
}

QList<NginxServer::AccessEntry> NginxServer::RequestsFor(const QString& uri) const
{
    QList<AccessEntry> found;
    // Goes through AccessLog, so it also waits for the log to settle, and compares the uri
    // exactly.
    for (const AccessEntry& entry : AccessLog()) {
        if (entry.uri == uri)
            found.append(entry);
    }
    return found;
}

QString NginxServer::ErrorLog() const
{
    QFile file(m_prefix.filePath(QStringLiteral("logs/error.log")));
    // Returns an empty string when the log cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace D7XTest
