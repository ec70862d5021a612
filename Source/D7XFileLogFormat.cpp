// The message of one event-log line: the caller's printf format with its
// arguments, where the text of every "%s" argument has its control characters
// escaped. Arguments carry text from outside (ids, addresses, server answers);
// escaped, none of it can end the line and forge the lines after it. The
// format itself is the program's own and is written as it is.
#include "Source/D7XFileLog.h"
#include "Source/D7XLogText.h"

#include "Platform/ControlCharacters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <sys/types.h>

namespace {

// One conversion, formatted alone. The directive was cut from a format
// the compiler checked against its arguments.
template <typename T>
std::string FormatOne(const std::string& directive, T value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (length < 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), directive.c_str(), value);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(length));
    return text;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string D7XLogText::EscapeControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (!D7XPlatform::IsControlCharacter(byte)) {
                out += static_cast<char>(byte);
            } else if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte == '\t') {
                out += "\\t";
            } else {
                AppendHex(out, "\\x", byte, 2);
            }
            continue;
        }
        // The controls above ASCII in UTF-8: C1 (C2 80..9F) and the line and
        // paragraph separators (E2 80 A8, E2 80 A9). Other bytes pass as they are.
        char32_t code = 0;
        size_t length = 0;
        if (byte == 0xC2 && i + 1 < text.size()) {
            code = 0x80 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            length = (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 ? 2 : 0;
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            code = 0x2000 | (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            length = (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80 ? 3 : 0;
        }
        if (length > 0 && D7XPlatform::IsControlCharacter(code)) {
            AppendHex(out, "\\u", static_cast<unsigned>(code), 4);
            i += length - 1;
            continue;
        }
        out += static_cast<char>(byte);
    }
    return out;
}

std::string D7XFileLog::Utils::FormatV(const char* format, va_list arguments)
{
    if (!format)
        return {};
    va_list next;
    va_copy(next, arguments);
    std::string out;
    const char* at = format;
    while (*at) {
        const char* percent = std::strchr(at, '%');
        if (!percent) {
            out += at;
            break;
        }
        out.append(at, static_cast<size_t>(percent - at));
        at = percent + 1;
        if (*at == '%') {
            out += '%';
            ++at;
            continue;
        }
        // %[flags][width][.precision][length]conversion; "*" takes an int.
        std::string directive = "%";
        while (*at && std::strchr("-+ #0'", *at))
            directive += *at++;
        if (*at == '*') {
            directive += std::to_string(va_arg(next, int));
            ++at;
        } else {
            while (IsDigit(*at))
                directive += *at++;
        }
        if (*at == '.') {
            ++at;
            if (*at == '*') {
                const int precision = va_arg(next, int);
                ++at;
                if (precision >= 0) // a negative one counts as none
                    directive += "." + std::to_string(precision);
            } else {
                directive += '.';
                while (IsDigit(*at))
                    directive += *at++;
            }
        }
        std::string length;
        while (*at && std::strchr("hlLjztq", *at))
            length += *at++;
        const char conversion = *at;
        if (!conversion) { // a format ending in the middle of a conversion
            out += percent;
            break;
        }
        ++at;
        directive += length;
        directive += conversion;
        switch (conversion) {
        case 'd':
        case 'i':
            if (length == "l")
                out += FormatOne(directive, va_arg(next, long));
            else if (length == "ll" || length == "q")
                out += FormatOne(directive, va_arg(next, long long));
            else if (length == "j")
                out += FormatOne(directive, va_arg(next, intmax_t));
            else if (length == "z")
                out += FormatOne(directive, va_arg(next, ssize_t));
            else if (length == "t")
                out += FormatOne(directive, va_arg(next, ptrdiff_t));
            else
                out += FormatOne(directive, va_arg(next, int)); // hh and h arrive promoted
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == "l")
                out += FormatOne(directive, va_arg(next, unsigned long));
            else if (length == "ll" || length == "q")
                out += FormatOne(directive, va_arg(next, unsigned long long));
            else if (length == "j")
                out += FormatOne(directive, va_arg(next, uintmax_t));
            else if (length == "z")
                out += FormatOne(directive, va_arg(next, size_t));
            else if (length == "t")
                out += FormatOne(directive, va_arg(next, ptrdiff_t));
            else
                out += FormatOne(directive, va_arg(next, unsigned));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L")
                out += FormatOne(directive, va_arg(next, long double));
            else
                out += FormatOne(directive, va_arg(next, double));
            break;
        case 'c':
            if (length == "l")
                out += FormatOne(directive, va_arg(next, wint_t));
            else
                out += FormatOne(directive, va_arg(next, int));
            break;
        case 's':
            if (length == "l")
                out += D7XLogText::EscapeControlCharacters(FormatOne(directive, va_arg(next, const wchar_t*)));
            else
                out += D7XLogText::EscapeControlCharacters(FormatOne(directive, va_arg(next, const char*)));
            break;
        case 'p':
            out += FormatOne(directive, va_arg(next, void*));
            break;
        case 'n':
            (void)va_arg(next, void*); // writes nothing back
            break;
        default: // not a conversion: written as it stands
            out.append(percent, static_cast<size_t>(at - percent));
            break;
        }
    }
    va_end(next);
    // The message ends at the first NUL, as "%c" with 0 would end it.
    const size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}
