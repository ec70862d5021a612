/*
 * Turns a Base64 string of UTF-8 bytes into text, and returns nothing unless both the Base64 and
 * the UTF-8 are strict. ForRegistration falls back to a name built from the unique id.
 */
#include "Source/D7XGameDisplayName.h"

#include <QByteArray>
#include <QStringDecoder>

namespace D7XGameDisplayName {

QString Decode(const std::string& base64)
{
    const auto bytes =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        return {};
    return text;
}

QString ForRegistration(const std::string& base64, const std::string& uniqueId)
{
    const QString name = Decode(base64);
    if (!name.isEmpty())
        return name;
    // A well-formed but empty name also lands here.
    return QStringLiteral("드레빅스 런처-{%1}").arg(QString::fromStdString(uniqueId));
}

} // namespace D7XGameDisplayName
