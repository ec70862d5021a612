#pragma once

#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/SandboxProcess.h"

#include <gtest/gtest.h>

namespace D7XTest {

// One sandbox for a whole test program: started at first use, with the HTTP
// policy trusting its CA and routing its host names to it, and stopped when
// the program's tests have ended. Header-only, so only suites that link the
// core (where the policy lives) include it.
inline SandboxProcess& SuiteSandbox()
{
    // Stops the sandbox and removes its state folder once the program's tests
    // have ended, while the application object still exists.
    class StopAtEnd : public ::testing::Environment
    {
    public:
        explicit StopAtEnd(SandboxProcess*& sandbox) : m_sandbox(sandbox) {}
        void TearDown() override
        {
            delete m_sandbox;
            m_sandbox = nullptr;
        }

    private:
        SandboxProcess*& m_sandbox;
    };

    static SandboxProcess* sandbox = nullptr;
    if (!sandbox) {
        sandbox = new SandboxProcess;
        ::testing::AddGlobalTestEnvironment(new StopAtEnd(sandbox));
        if (!sandbox->Start())
            ADD_FAILURE() << sandbox->output().toStdString();
        TrustSandbox(*sandbox);
    }
    return *sandbox;
}

} // namespace D7XTest
