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
// "...auth_code" and "...password".
#define D7X_SECRET_NAME "[A-Za-z0-9_]*(?:token|auth_code|password)"

// `wholeArgument`: the text is one argument of a program, so blanks belong to
// a value; in free text a blank ends it.
QString Masked(const QString& text, bool wholeArgument)
{
    // Each rule keeps the name and masks what follows it; a quoted value goes
    // whole, up to its closing quote (or the end of the text when it has none).
    static const QRegularExpression kJsonMember(
        QStringLiteral("(\"" D7X_SECRET_NAME "\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*(?:\"|$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kParameter(
        QStringLiteral("(" D7X_SECRET_NAME "=)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&\\s\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kArgumentParameter(
        QStringLiteral("(" D7X_SECRET_NAME "=)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // "-token VALUE": a switch of its own followed by its value (in free text;
    // an argument list is handled argument by argument).
    static const QRegularExpression kSwitchThenValue(
        QStringLiteral("((?:^|\\s)--?" D7X_SECRET_NAME "\\s+)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^\\s\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kBearer(QStringLiteral("(\\bBearer\\s+)[^\\s\"',;]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(kJsonMember, QStringLiteral("\\1\"") + Mask() + QLatin1Char('"'));
    masked.replace(wholeArgument ? kArgumentParameter : kParameter, QStringLiteral("\\1") + Mask());
    if (!wholeArgument)
        masked.replace(kSwitchThenValue, QStringLiteral("\\1") + Mask());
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
