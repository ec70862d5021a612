#pragma once

#include "tests/support/SandboxProcess.h"

namespace D7XTest {

// One sandbox for the whole sign-in suite, trusted by both sides: the
// launcher's HTTP policy and the engine's certificate store. The system
// browser is the headless stand-in, which reaches the sandbox the same way.
struct LogInTestEnvironment
{
    static bool Start();
    static void Stop();
    static SandboxProcess& Sandbox();
    // Where the headless browser writes one line per request.
    static QString BrowserLog();
};

} // namespace D7XTest
