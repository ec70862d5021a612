/*
 * Converts a settings map to and from the headerless QDataStream form, with the stream version
 * fixed at kStreamVersion in both directions.
 */
#include "Source/Manager/D7XSettingsStream.h"

#include <QBuffer>
#include <QDataStream>

// Fails the build if the pinned number and the named Qt version drift apart.
static_assert(D7XSettingsStream::kStreamVersion == QDataStream::Qt_6_4);

namespace D7XSettingsStream {

QByteArray SerializeSettingsMap(const QSettings::SettingsMap& map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setVersion(kStreamVersion);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stream << it.key() << it.value();
    // Any write error yields an empty array rather than a partial stream.
    if (stream.status() != QDataStream::Ok)
        return {};
    return bytes;
}

bool DeserializeSettingsMap(const QByteArray& plain, QSettings::SettingsMap* map)
{
    if (!map)
        return false;
    // Cleared first, so a failed read leaves no stale pairs behind.
    map->clear();
    QByteArray bytes = plain;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setVersion(kStreamVersion);
    while (!stream.atEnd()) {
        QString key;
        QVariant value;
        stream >> key >> value;
        // A pair cut short puts the stream in a failed state; reading stops there and the pairs
        // already read are kept.
        if (stream.status() != QDataStream::Ok)
            break;
        const int type = value.typeId();
        // A value of any other type is skipped, and reading goes on with the next pair.
        if (type == QMetaType::QString || type == QMetaType::Bool)
            map->insert(key, value);
    }
    // Empty input, or input holding only skipped values, reports false.
    return !map->isEmpty();
}

} // namespace D7XSettingsStream
