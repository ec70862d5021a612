/*
 * Accepts outside ids only when they use ASCII letters, digits, dot, underscore or hyphen and are
 * neither "." nor "..". It also picks a game id out of a manifest address by its position, then
 * checks it the same way.
 */
#include "Source/D7XIdValidation.h"

#include <QStringList>

namespace D7XIdValidation {

namespace {

bool IsIdCharacter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'_' || c == u'-';
}

} // namespace

bool IsValidId(const QString& id)
{
    // These two pass the character check, yet they name the current folder and the parent folder.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        if (!IsIdCharacter(c.unicode()))
            return false;
    }
    return true;
}

bool IsValidId(const std::string& id)
{
    return IsValidId(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
}

QString StripBraces(QString key)
{
    return key.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
}

QString GameIdFromManifestAddress(const QString& manifestAddress, QString* whyRefused)
{
    const QStringList segments = manifestAddress.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 3) {
        if (whyRefused)
            *whyRefused = QStringLiteral("tokens.size() is lower then 3");
        return QString();
    }
    // For "a/b/id/7/file.json" the segments are a, b, id, 7 and file.json, so size-3 picks "id".
    const QString id = segments.at(segments.size() - 3);
    if (!IsValidId(id)) {
        if (whyRefused)
            *whyRefused = QStringLiteral("The game id of the manifest address is not valid: ") + id;
        return QString();
    }
    return id;
}

} // namespace D7XIdValidation
