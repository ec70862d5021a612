#pragma once

#include <QString>
#include <QStringList>

// The one place where secrets are masked before text reaches a log or a report.
// A secret is:
// - the value of any "...token=", "...auth_code=", "...authorization_code=",
//   "code=", "idp_code=", "code_verifier=", "...password=", "...secret=",
//   "...sessionkey=", "...apikey=", "authorization=" or "tgAuthResult="
//   parameter (web, session and access tokens, sign-in codes and verifiers,
//   passwords, API keys, Telegram's sign-in result) in a URL query or a
//   "--name=value" argument, quoted ("a b", 'a b') or not, also with blanks
//   around "=", and inside a percent-encoded address ("web_idp_token%3D...");
// - the value after such a name given as a switch of its own ("-token VALUE",
//   "--password VALUE"): the next word of a text, the next argument of a list;
// - the whole value of an Authorization, Proxy-Authorization, Cookie,
//   Set-Cookie or X-Api-Key header, whatever scheme word it starts with, and
//   the credential after "Bearer";
// - a JSON member of such a name ("access_token", "code", "authorization").
namespace D7XSecretMask {

inline constexpr char kMask[] = "***";

QString MaskSecrets(const QString& text);
// Each argument on its own (an argument's value may hold blanks), joined with blanks.
QString MaskSecrets(const QStringList& arguments);
// The same, argument by argument, for a log that shows them one at a time.
QStringList MaskSecretsEach(const QStringList& arguments);

} // namespace D7XSecretMask
