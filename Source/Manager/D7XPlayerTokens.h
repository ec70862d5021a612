#pragma once

#include "Source/Manager/D7XLauncherCacheTypes.h"

#include <QByteArray>

// The plain text of the token file: an indented JSON array with one object per
// player. The platform tokens (access and refresh) are never part of it.
QByteArray PlayerTokenMapToJson(const PlayerTokenMap& map);

// Adds the entries of the text to *map (an entry replaces one of the same player
// id). True when the map holds more entries than before.
bool PlayerTokenMapFromJson(PlayerTokenMap* map, const QByteArray& text);

// True for the text of a valid JSON array without elements: the file of a store
// that remembers nobody.
bool IsEmptyPlayerTokenArray(const QByteArray& text);
