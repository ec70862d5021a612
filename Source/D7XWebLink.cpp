/*
 * Decodes the page's Base64 address text into a URL and admits only http or https addresses that
 * name a host; every other input comes back as an empty QUrl.
 */
#include "Source/D7XWebLink.h"

#include <QByteArray>

namespace D7XWebLink {

bool IsWebLink(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl FromPageBase64(const QString& base64)
{
    // A decoding error gives no value at all, so a damaged string never turns into a partial
    // address.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QUrl url(QString::fromUtf8(*decoded).trimmed(), QUrl::TolerantMode);
    return IsWebLink(url) ? url : QUrl();
}

} // namespace D7XWebLink
