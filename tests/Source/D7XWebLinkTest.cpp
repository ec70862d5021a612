// Which addresses from the launcher page may be opened outside the launcher.
#include "Source/D7XWebLink.h"

#include <gtest/gtest.h>

namespace {

// Gives the page's form of an address: its UTF-8 bytes as Base64, read back as Latin-1 text.
QString B64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

TEST(WebLinkTest, OnlyWebAddressesFromThePageAreOpened)
{
    struct Case
    {
        QString page; // what the page sends
        QString opened; // empty: refused
    };
    // Expected: an http or https address with a host comes back with scheme and host lower-cased
    // and a non-ASCII path percent-encoded as UTF-8; other schemes, no host, relative paths, text
    // that is not Base64 and empty input are refused.
    const Case cases[] = {
        {B64("https://community.drevix.localhost/board?x=1"), "https://community.drevix.localhost/board?x=1"},
        {B64("HTTP://Example.org/"), "http://example.org/"},
        {B64("https://example.org/한글"), "https://example.org/%ED%95%9C%EA%B8%80"},
        {B64("file:///etc/passwd"), ""},
        {B64("javascript:alert(1)"), ""},
        {B64("drevixlauncher://Play/42"), ""},
        {B64("ftp://example.org/"), ""},
        {B64("https:///no-host"), ""},
        {B64("/relative/path"), ""},
        {"not base64 !!", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        // The fully encoded form is compared, so a refused address must come out as empty text.
        EXPECT_EQ(D7XWebLink::FromPageBase64(c.page).toString(QUrl::FullyEncoded), c.opened);
    }
}

} // namespace
