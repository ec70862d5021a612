#pragma once

#include <QString>
#include <QUrl>

// Addresses the launcher page asks the launcher to open outside itself. The
// desktop's handler would run whatever a file: or custom-scheme address names,
// so only web addresses pass.
namespace D7XWebLink {

// True for an http or https address with a host.
bool IsWebLink(const QUrl& url);

// The page's Base64 text (standard alphabet) of a UTF-8 address, read
// tolerantly; empty when it does not decode to a web link.
QUrl FromPageBase64(const QString& base64);

} // namespace D7XWebLink
