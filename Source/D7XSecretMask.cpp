#include "Source/D7XSecretMask.h"

#include <QRegularExpression>

namespace D7XSecretMask {

namespace {

const QString& Mask()
{
    static const QString mask = QString::fromLatin1(kMask);
    return mask;
}

// `wholeArgument`: the text is one argument of a program, so blanks belong to
// a value; in free text a blank ends it.
QString Masked(const QString& text, bool wholeArgument)
{
    // Each rule keeps the name and masks what follows it; a quoted value goes
    // whole, up to its closing quote (or the end of the text when it has none).
    static const QRegularExpression kJsonMember(
        QStringLiteral("(\"[A-Za-z0-9_]*token\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*(?:\"|$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kParameter(
        QStringLiteral("([A-Za-z0-9_]*token=)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&\\s\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kArgumentParameter(
        QStringLiteral("([A-Za-z0-9_]*token=)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|[^&]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kBearer(QStringLiteral("(\\bBearer\\s+)[^\\s\"',;]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(kJsonMember, QStringLiteral("\\1\"") + Mask() + QLatin1Char('"'));
    masked.replace(wholeArgument ? kArgumentParameter : kParameter, QStringLiteral("\\1") + Mask());
    masked.replace(kBearer, QStringLiteral("\\1") + Mask());
    return masked;
}

} // namespace

QString MaskSecrets(const QString& text)
{
    return Masked(text, false);
}

QString MaskSecrets(const QStringList& arguments)
{
    QStringList masked;
    masked.reserve(arguments.size());
    for (const QString& argument : arguments)
        masked.append(Masked(argument, true));
    return masked.join(QLatin1Char(' '));
}

} // namespace D7XSecretMask
