#pragma once

#include <QByteArray>
#include <QSettings>

// The plain form of the settings file: (group/key, value) pairs back to back in a
// QDataStream, no count, header or trailer. The stream version is pinned, so a
// newer Qt still reads and writes the files of this one.
namespace D7XSettingsStream {

inline constexpr int kStreamVersion = 20; // QDataStream::Qt_6_0 .. Qt_6_4

// Every pair of the map in map order. Values are kept as QVariant (text or flag).
QByteArray SerializeSettingsMap(const QSettings::SettingsMap& map);

// Reads pairs until the end; a pair cut short by the end is dropped, as is one
// whose value is neither text nor a flag. False when no pair was read.
bool DeserializeSettingsMap(const QByteArray& plain, QSettings::SettingsMap* map);

} // namespace D7XSettingsStream
