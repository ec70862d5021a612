#pragma once

#include <QString>
#include <QUrl>

// Single sign-on into a game's community site in the player's own browser: a
// small page that posts the player's tokens to the site as soon as it loads.
// The page holds tokens, so it lives only in a folder of this user (0700) as a
// file only this user reads (0600), for a moment; every value is HTML-escaped,
// and the form only ever posts to the community host of our configuration.
namespace D7XSsoAutoPost {

// The form's target, originalUrl + "/" + gamePrefix + "/api/auth/sso"; empty
// unless it is an https address on the community host of some server mode.
QUrl TargetUrl(const QString& originalUrl, const QString& gamePrefix);
bool IsCommunityHost(const QString& host);

// The page: body onload submits the one form (post, urlencoded) with the hidden
// inputs player_token, refresh_token and redirect_url in that order.
QString BuildPage(const QUrl& target, const QString& accessToken, const QString& refreshToken,
                  const QString& redirectUrl);

// The user's private folder for the page (made 0700 when missing).
QString PageFolder();
// Writes the page as "sso_auto_post.html" in PageFolder() with mode 0600 and
// gives its path; empty when it could not be written.
QString WritePage(const QString& html, QString* error = nullptr);

} // namespace D7XSsoAutoPost
