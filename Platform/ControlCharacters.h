#pragma once

namespace D7XPlatform {

// Characters that can end a line or steer a terminal when text from outside
// is written somewhere line-based: C0 controls, DEL, C1 controls and the
// Unicode line and paragraph separators.
constexpr bool IsControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace D7XPlatform
