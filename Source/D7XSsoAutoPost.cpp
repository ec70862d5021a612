/*
 * Hands the launcher's tokens to a community site through the browser without putting them in an
 * address. TargetUrl builds the site's SSO endpoint and returns an empty URL unless it is https,
 * has no user info, and its host is the community host under any server mode. BuildPage makes an
 * HTML page whose form posts the tokens to that endpoint as soon as it loads. WritePage stores the
 * page in a folder that only the owner can reach and returns its path. Callers run these functions
 * in that order and stop at an empty result.
 */
#include "Source/D7XSsoAutoPost.h"

#include "Source/D7XServerEndpoints.h"
#include "Platform/AtomicFile.h"
#include "Platform/KnownFolders.h"

#include <QFile>
#include <QFileDevice>

namespace D7XSsoAutoPost {

namespace {

constexpr ServerMode kModes[] = {ServerMode::DEV, ServerMode::TEST, ServerMode::SANDBOX, ServerMode::REAL};

QString Attribute(const QString& value)
{
    // Values are HTML-escaped, so a quote in a token or address cannot end the attribute it sits
    // in.
    return value.toHtmlEscaped();
}

} // namespace

bool IsCommunityHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    const QString community = D7XServerEndpoints::Current().Host(PlatformHost::COMMUNITY);
    for (ServerMode mode : kModes) {
        // Parsing the prefixed name through QUrl gives the host in QUrl's normalized form. The
        // comparison also ignores case, so any mode's community host matches.
        const QUrl modeUrl(ServerModePrefix(mode) + community);
        if (modeUrl.host().compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QUrl TargetUrl(const QString& originalUrl, const QString& gamePrefix)
{
    // StrictMode refuses malformed input instead of repairing it. The endpoint is always
    // "/<gamePrefix>/api/auth/sso" under the given base address.
    const QUrl target(originalUrl + QLatin1Char('/') + gamePrefix + QStringLiteral("/api/auth/sso"),
                      QUrl::StrictMode);
    // Any failed check returns an empty QUrl, which the caller must treat as "do not post".
    if (!target.isValid() || target.scheme() != QLatin1String("https") || !target.userInfo().isEmpty() ||
        !IsCommunityHost(target.host()))
        return {};
    return target;
}

QString BuildPage(const QUrl& target, const QString& accessToken, const QString& refreshToken,
                  const QString& redirectUrl)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n");
    // The form submits itself on load, so opening the file posts the tokens with no user action.
    html += QStringLiteral("<body onload=\"document.forms[0].submit()\">\n");
    html += QStringLiteral("<form method=\"post\" action=\"%1\" enctype=\"application/x-www-form-urlencoded\">\n")
                .arg(Attribute(target.toString(QUrl::FullyEncoded)));
    html += QStringLiteral("<input type=\"hidden\" name=\"player_token\" value=\"%1\">\n").arg(Attribute(accessToken));
    html += QStringLiteral("<input type=\"hidden\" name=\"refresh_token\" value=\"%1\">\n").arg(Attribute(refreshToken));
    html += QStringLiteral("<input type=\"hidden\" name=\"redirect_url\" value=\"%1\">\n").arg(Attribute(redirectUrl));
    html += QStringLiteral("</form>\n</body></html>\n");
    return html;
}

QString PageFolder()
{
    return D7XPlatform::KnownFolders::DrevixDataFolder() + QStringLiteral("/Sso");
}

QString WritePage(const QString& html, QString* error)
{
    const QString folder = PageFolder();
    // The folder is made with owner-only rights (0700) before the page is written into it.
    if (!D7XPlatform::KnownFolders::MakePrivateFolder(folder, 0700)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return {};
    }
    // An existing folder may have been made by someone else with looser rights.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder + QStringLiteral("/sso_auto_post.html");
    D7XPlatform::AtomicFile::Options options;
    // The page holds tokens, so the file is owner read and write only. It is written through
    // AtomicFile, and an empty return means the write failed, with the reason in error.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!D7XPlatform::AtomicFile::WriteAll(path, html.toUtf8(), options, error))
        return {};
    return path;
}

} // namespace D7XSsoAutoPost
