#pragma once

#include <string>

namespace D7XPlatform {

// The folder of the running executable. Works before any Qt application object
// exists, which the event log needs: it may be the first thing a program uses.
std::string ExecutableDirectory();

// The full path of the running executable ("" when /proc is unavailable).
std::string ExecutablePath();

} // namespace D7XPlatform
