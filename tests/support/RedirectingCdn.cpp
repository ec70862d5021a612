/*
 * Sets up two routes on the loopback server: the file itself at a fixed path, and numbered
 * redirect routes whose 302 target comes from the case list that Start fills once the port is
 * known. Address, ConnectTo and MirrorWasAsked then give ExpectTheRedirectRule the start address
 * of each case, the route that sends the mirror host name to this same server, and whether any
 * request came in under that name.
 */
#include "tests/support/RedirectingCdn.h"

namespace D7XTest {

namespace {
const QString kMirrorHost = QStringLiteral("mirror.drevix.localhost");
const QString kFilePath = QStringLiteral("/files/manifest.json");
} // namespace

RedirectingCdn::RedirectingCdn(QByteArray content) : m_content(std::move(content))
{
    m_server.server().Get(kFilePath.toStdString(), [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_content.toStdString(), "application/json");
    });
    // The number in the path indexes m_cases. Before Start has filled the cases, or for an index
    // past the last one, the route answers 404.
    m_server.server().Get(R"(/redirect/(\d+)/manifest\.json)",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              const std::size_t index = std::stoul(request.matches[1]);
                              if (index >= m_cases.size()) {
                                  response.status = 404;
                                  return;
                              }
                              response.status = 302;
                              response.set_header("Location", m_cases[index].location.toStdString());
                              response.set_content("moved", "text/plain");
                          });
}

bool RedirectingCdn::Start()
{
    if (!m_server.Start())
        return false;
    const QString port = QString::number(m_server.port());
    // The cases are built here, not in the constructor, because the absolute addresses need the
    // server's port. The first two stay on the same https host and are followed; the mirror host
    // and plain http on the same port are not.
    m_cases = {
        {"relative path on the same host", kFilePath, true},
        {"absolute address on the same host", m_server.baseUrl() + kFilePath, true},
        {"another host", QStringLiteral("https://%1:%2%3").arg(kMirrorHost, port, kFilePath), false},
        {"plain http", QStringLiteral("http://localhost:%1%2").arg(port, kFilePath), false},
    };
    return true;
}

QString RedirectingCdn::Address(std::size_t caseIndex) const
{
    return m_server.baseUrl() + QStringLiteral("/redirect/%1/manifest.json").arg(caseIndex);
}

QStringList RedirectingCdn::ConnectTo() const
{
    return {QStringLiteral("%1:%2:127.0.0.1:%2").arg(kMirrorHost).arg(m_server.port())};
}

bool RedirectingCdn::MirrorWasAsked() const
{
    for (const auto& request : m_server.requests()) {
        for (const auto& [name, value] : request.headers) {
            // Header names compare without case, and startsWith still matches a Host value that
            // carries ":port" after the name.
            if (QString::fromStdString(name).compare(QStringLiteral("Host"), Qt::CaseInsensitive) == 0
                && QString::fromStdString(value).startsWith(kMirrorHost, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

} // namespace D7XTest
