#pragma once

#include "Source/D7XHttpPolicy.h"
#include "tests/support/SandboxProcess.h"

#include <gtest/gtest.h>

namespace D7XTest {

// One sandbox for a whole test program: started at first use, with the HTTP
// policy trusting its CA and routing its host names to it, and stopped when
// the program's tests have ended. Header-only, so only suites that link the
// core (where the policy lives) include it.
inline SandboxProcess& SuiteSandbox()
{
    // Stops the sandbox before the test program ends.
    class StopAtEnd : public ::testing::Environment
    {
    public:
        explicit StopAtEnd(SandboxProcess* sandbox) : m_sandbox(sandbox) {}
        void TearDown() override { m_sandbox->Stop(); }

    private:
        SandboxProcess* m_sandbox;
    };

    static SandboxProcess* sandbox = [] {
        auto* started = new SandboxProcess;
        D7XHttpPolicy::GlobalInit();
        if (!started->Start())
            ADD_FAILURE() << started->output().toStdString();
        D7XHttpPolicy::Options options;
        options.extraCaFile = started->caFile();
        options.connectTo = started->connectTo();
        D7XHttpPolicy::Configure(options);
        ::testing::AddGlobalTestEnvironment(new StopAtEnd(started));
        return started;
    }();
    return *sandbox;
}

} // namespace D7XTest
