#pragma once

#include "Source/Manager/D7XLauncherCacheTypes.h"

#include <QByteArray>
#include <QString>

// The pieces of a sign-in attempt that need no window: which provider an id
// names, the OAuth state, each provider's authorize address, the redirect
// result the publisher's page posts to the loopback receiver, and the forms
// the login browser posts to the platform's pages.
namespace D7XSignIn {

// The provider the flow dispatches on: the id trimmed and upper-cased, with
// "TWITTER" read as "X" and "APPLE" as "SIGNIN_APPLE" (the same providers under
// their other names). Empty for an id the flow does not know.
QString CanonicalProvider(const QString& idpId);
// Outside providers sign in through the system browser and the receiver.
bool IsOutsideProvider(const QString& canonical);
// X and LINE exchange their code themselves, with PKCE.
bool UsesPkce(const QString& canonical);

// 64 random unreserved characters, "~", and the receiver's port.
QString MakeOAuthState(quint16 port);
// A fresh PKCE code verifier: 64 random unreserved characters, a secret of its
// own that never leaves the process except in the token request.
QString MakeCodeVerifier();

// The provider's authorize address for the attempt; `challenge` is used by X
// and LINE. The values are appended as the platform expects them.
QString AuthorizeUrl(const QString& canonical, const QString& state, const QString& challenge,
                     const QString& launcherBaseUrl);

// What the redirect page posted: Base64 of the members of one JSON object
// without its braces, after the request head.
struct RedirectResult
{
    bool valid = false; // the body held a JSON object
    QString code;
    QString state;
    QString tgAuthResult;
};
RedirectResult ParseRedirectResult(const QString& requestText);
// The Telegram user id of a tgAuthResult (Base64 JSON with a numeric "id"):
// the number as a 64-bit decimal, fraction dropped; empty otherwise.
QString TelegramUserId(const QString& tgAuthResult);

// The member login form (16 members) and its address for the platform mode.
QByteArray MemberLoginBody(const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation& info,
                           const QString& systemLocaleName);
QString MemberLoginUrl(const QString& zarnModeName);
// The gamer-id form and its page on the AUTH host ("SANDBOX" and "REAL" use
// the sandbox form, any other mode the test form).
QByteArray GamerIdBody(const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation& info, const QString& signature);
QString GamerIdPageUrl(const QString& zarnModeName);

// The consent value of a "d7x://activeuser?" address: percent-encoded Base64
// of a JSON object. Empty `warning` when it holds an object.
bool DecodeAgreement(const QString& agreementValue, QString* warning);

} // namespace D7XSignIn
