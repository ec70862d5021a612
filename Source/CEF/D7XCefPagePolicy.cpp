/*
 * Decides which https origins count as the launcher's own, so that page queries are answered and
 * identification headers are sent only for them. SetLauncherOrigins keeps valid https addresses
 * cut down to scheme, host and port. Both checks end in the same origin match; IdentifiesRequestTo
 * first rejects any address whose text contains a listed domain.
 */
#include "Source/CEF/D7XCefPagePolicy.h"

#include "Source/Constants/BrowserConstants.h"

namespace {

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(443) == b.port(443);
}

} // namespace

D7XCefPagePolicy::D7XCefPagePolicy() : m_identificationKey(BrowserConstants::DefaultKeyHeaderValue) {}

D7XCefPagePolicy& D7XCefPagePolicy::ProcessDefault()
{
    static D7XCefPagePolicy policy;
    return policy;
}

void D7XCefPagePolicy::SetLauncherOrigins(const QList<QUrl>& addresses)
{
    m_origins.clear();
    for (const QUrl& address : addresses) {
        if (address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty())
            m_origins.append(address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                              QUrl::RemoveUserInfo));
    }
}

bool D7XCefPagePolicy::IsLauncherOrigin(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("https"))
        return false;
    for (const QUrl& origin : m_origins) {
        if (SameOrigin(origin, url))
            return true;
    }
    return false;
}

bool D7XCefPagePolicy::AcceptsQueryFrom(const QUrl& frameUrl) const
{
    return IsLauncherOrigin(frameUrl);
}

bool D7XCefPagePolicy::IdentifiesRequestTo(const QUrl& url, const QString& urlText) const
{
    for (const QString& domain : BrowserConstants::UnidentifiedDomains) {
        if (urlText.contains(domain))
            return false;
    }
    return IsLauncherOrigin(url);
}
