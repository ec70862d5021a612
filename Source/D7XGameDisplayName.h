#pragma once

#include <QString>

#include <string>

// A game's display name as the page sends it and the install record keeps it:
// Base64 (standard alphabet) of its UTF-8 text.
namespace D7XGameDisplayName {

// The text, or an empty string when the value is not strict Base64 or its
// bytes are not UTF-8: a name that cannot be read is not shown as garbage.
QString Decode(const std::string& base64);

// The name the game is registered and its shortcut made under: the decoded
// text, or "드레빅스 런처-{id}" when that is empty.
QString ForRegistration(const std::string& base64, const std::string& uniqueId);

} // namespace D7XGameDisplayName
