#include "Source/D7XSecretMask.h"

#include <QRegularExpression>

namespace D7XSecretMask {

namespace {

const QString& Mask()
{
    static const QString mask = QString::fromLatin1(kMask);
    return mask;
}

// Names whose value is a secret: "...token" (web, session, access tokens),
// "...auth_code", "...authorization_code" and a bare "code" or "idp_code" (the
// codes of a sign-in), "code_verifier", "...password", "...secret",
// "...sessionkey", "...apikey" (also "api_key"), "authorization" and Telegram's
// "tgAuthResult" (the signed user record that signs the player in). A name
// starts where no name character stands before it (or after a percent escape
// such as the "%26" of an encoded "&"), so "zipcode" or "country_code" is no
// "code".
#define D7X_SECRET_NAME                                                                                              \
    "(?:(?<![A-Za-z0-9_])|(?<=%[0-9A-Fa-f]{2}))"                                                                    \
    "(?:[A-Za-z0-9_]*(?:token|auth_code|authorization_?code|password|secret|session_?key|api_?key)"                 \
    "|(?:idp_)?code|code_verifier|authorization|tgauthresult)"

// `wholeArgument`: the text is one argument of a program, so blanks belong to
// a value; in free text a blank ends it.
QString Masked(const QString& text, bool wholeArgument)
{
    // Each rule keeps the name and masks what follows it; a quoted value goes
    // whole, up to its closing quote (or the end of the text when it has none).
    static const QRegularExpression kJsonMember(
        QStringLiteral("(\"" D7X_SECRET_NAME "\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*(?:\"|$)"),
        QRegularExpression::CaseInsensitiveOption);
    // "name=value", also with blanks around "=" ("token = value").
    static const QRegularExpression kParameter(
        QStringLiteral("(" D7X_SECRET_NAME "\\s*=\\s*)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&\\s\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kArgumentParameter(
        QStringLiteral("(" D7X_SECRET_NAME "\\s*=\\s*)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // A parameter inside a percent-encoded address ("web_idp_token%3D...",
    // ending at an encoded "&").
    static const QRegularExpression kEncodedParameter(
        QStringLiteral("(" D7X_SECRET_NAME "%3D)(?:(?!%26)[^&\\s\"'])+"),
        QRegularExpression::CaseInsensitiveOption);
    // "-token VALUE": a switch of its own followed by its value (in free text;
    // an argument list is handled argument by argument).
    static const QRegularExpression kSwitchThenValue(
        QStringLiteral("((?:^|\\s)--?" D7X_SECRET_NAME "\\s+)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^\\s\"'=][^\\s\"']*)"),
        QRegularExpression::CaseInsensitiveOption);
    // A header that carries a credential (Authorization and Proxy-Authorization,
    // Cookie and Set-Cookie, X-Api-Key): its whole value to the end of the line,
    // since a scheme word ("Bearer", "Basic", or one of a provider's own) is
    // followed by the credential, and a cookie or Digest value goes on past
    // blanks, commas and semicolons.
    static const QRegularExpression kCredentialHeader(
        QStringLiteral("(\\b(?:Authorization|Cookie|(?:X-)?Api-Key)[ \\t]*:[ \\t]*)[^\\r\\n]*[^\\s]"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kBearer(QStringLiteral("(\\bBearer\\s+)[^\\s\"',;]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(kJsonMember, QStringLiteral("\\1\"") + Mask() + QLatin1Char('"'));
    masked.replace(wholeArgument ? kArgumentParameter : kParameter, QStringLiteral("\\1") + Mask());
    masked.replace(kEncodedParameter, QStringLiteral("\\1") + Mask());
    if (!wholeArgument)
        masked.replace(kSwitchThenValue, QStringLiteral("\\1") + Mask());
    masked.replace(kCredentialHeader, QStringLiteral("\\1") + Mask());
    masked.replace(kBearer, QStringLiteral("\\1") + Mask());
    return masked;
}

// An argument that is a secret's switch alone ("-token", "--password"): the
// next argument is its value.
bool IsSecretSwitch(const QString& argument)
{
    static const QRegularExpression kSwitch(QStringLiteral("^--?" D7X_SECRET_NAME "$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return kSwitch.match(argument).hasMatch();
}

#undef D7X_SECRET_NAME

} // namespace

QString MaskSecrets(const QString& text)
{
    return Masked(text, false);
}

QStringList MaskSecretsEach(const QStringList& arguments)
{
    QStringList masked;
    masked.reserve(arguments.size());
    bool valueOfSwitch = false;
    for (const QString& argument : arguments) {
        masked.append(valueOfSwitch ? Mask() : Masked(argument, true));
        valueOfSwitch = !valueOfSwitch && IsSecretSwitch(argument);
    }
    return masked;
}

QString MaskSecrets(const QStringList& arguments)
{
    return MaskSecretsEach(arguments).join(QLatin1Char(' '));
}

} // namespace D7XSecretMask
