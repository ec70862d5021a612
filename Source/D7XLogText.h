#pragma once

#include <string>
#include <string_view>

// Text from outside (ids, addresses, server answers) on its way into an event
// log line. D7XFileLog::Utils::FormatV passes the text of every "%s" argument
// through here, so no caller can forget it; the format's own characters are
// the program's and stay as written.
namespace D7XLogText {

// Control characters written as escapes ("\n", "\r", "\t", "\x1b", "\u0085",
// "\u2028"), so the text can neither end its line (and forge the lines after
// it) nor steer a terminal that shows the log. Everything else, invalid UTF-8
// included, stays as it is.
std::string EscapeControlCharacters(std::string_view text);

} // namespace D7XLogText
