/*
 * Finds the first page in a list that answers a HEAD request with a status from 200 to 399. The
 * constructor walks the list and asks IsReachable about each page in turn, which sends the request
 * through the project's D7XPlatformApi transport. The callback gets the result before the
 * constructor returns.
 */
#include "PlayGamesHandoff/Source/D7XUrlChecker.h"

#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Source/D7XPlatformApi.h"

#include <QUrl>

D7XUrlChecker::D7XUrlChecker(const QStringList& urls, ResultCallback callback, QObject* parent)
    : QObject(parent), m_urls(urls), m_callback(std::move(callback))
{
    // Pages after the first reachable one are never requested, and an empty list goes straight to
    // the (false, empty) report.
    for (const QString& url : m_urls) {
        if (IsReachable(url)) {
            if (m_callback)
                m_callback(true, url);
            return;
        }
    }
    if (m_callback)
        m_callback(false, QString());
}

D7XUrlChecker::~D7XUrlChecker() = default;

bool D7XUrlChecker::IsReachable(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        ConsoleOut() << "형식이 잘못된 URL입니다." << Qt::endl;
        return false;
    }
    // The pages are tested through the same policy as every other request:
    // the peer verified, the sandbox's names routed to it in tests.
    const QString address = parsed.toString(QUrl::FullyEncoded);
    const D7XPlatformApi transport;
    const D7XPlatformApi::RequestResult result =
        transport.SendRequest(D7XPlatformApi::HEAD, address, D7XPlatformApi::HeaderMap(), QString());
    if (result.Failed()) {
        ConsoleOut() << address << " -> 연결 실패: " << result.error << Qt::endl;
        return false;
    }
    const long status = result.status;
    // Redirect statuses count as well: a 301 is reachable, while a 404 or a 500 is not.
    if (status >= 200 && status <= 399) {
        ConsoleOut() << address << " -> 유효한 웹 페이지입니다. (Status: " << status << ")" << Qt::endl;
        return true;
    }
    ConsoleOut() << address << " -> 접근 불가능한 페이지입니다. (Status: " << status << ")" << Qt::endl;
    return false;
}
