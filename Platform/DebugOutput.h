#pragma once

#include <functional>
#include <string_view>

namespace D7XPlatform {

// Stands in for the debugger output channel of Windows. Lines go to stderr when a
// debugger is attached or when D7X_DEBUG_OUTPUT=1, and to nothing otherwise, so a
// player's terminal is not flooded. Tests install their own sink.
class DebugOutput
{
public:
    using Sink = std::function<void(std::string_view)>;

    static void Write(std::string_view text);

    // Replaces the sink for the whole process; an empty sink restores the default.
    static void SetSink(Sink sink);

    static bool IsDebuggerAttached();

    // True when the default sink echoes to stderr (a debugger, or D7X_DEBUG_OUTPUT=1):
    // then others that would talk on the terminal (the browser engine) may too.
    static bool IsEchoEnabled();
};

} // namespace D7XPlatform
