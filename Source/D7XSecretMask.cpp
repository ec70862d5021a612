#include "Source/D7XSecretMask.h"

#include <QRegularExpression>

namespace D7XSecretMask {

QString MaskSecrets(const QString& text)
{
    static const QRegularExpression kSecretValue(QStringLiteral("([A-Za-z0-9_]*token=)[^&\\s]+"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(kSecretValue, QStringLiteral("\\1") + QLatin1String(kMask));
    return masked;
}

QString MaskSecrets(const QStringList& arguments)
{
    return MaskSecrets(arguments.join(QLatin1Char(' ')));
}

} // namespace D7XSecretMask
