/*
 * Sends debug text to the sink given to SetSink, or else to stderr when the default echo is on;
 * that echo is decided once, from D7X_DEBUG_OUTPUT or an attached tracer, and kept for the life of
 * the process.
 */
#include "Platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace D7XPlatform {
namespace {

std::mutex g_sinkMutex;
DebugOutput::Sink g_sink;

bool DefaultSinkEnabled()
{
    // Computed on first use only, so a debugger attached later does not turn the echo on.
    static const bool enabled = [] {
        const char* flag = std::getenv("D7X_DEBUG_OUTPUT");
        if (flag && std::strcmp(flag, "1") == 0)
            return true;
        return DebugOutput::IsDebuggerAttached();
    }();
    return enabled;
}

} // namespace

void DebugOutput::Write(std::string_view text)
{
    {
        std::lock_guard lock(g_sinkMutex);
        // Calls to the sink are serialised by g_sinkMutex.
        if (g_sink) {
            g_sink(text);
            return;
        }
    }
    if (DefaultSinkEnabled()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

void DebugOutput::SetSink(Sink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

bool DebugOutput::IsEchoEnabled()
{
    return DefaultSinkEnabled();
}

bool DebugOutput::IsDebuggerAttached()
{
    // A traced process has the tracer's pid here; 0 means nobody is attached.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test; atoi skips the tab before the number.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + std::strlen("TracerPid:")) != 0;
    }
    return false;
}

} // namespace D7XPlatform
