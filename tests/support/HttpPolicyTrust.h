#pragma once

#include "Source/D7XHttpPolicy.h"
#include "tests/support/SandboxProcess.h"

#include <QString>
#include <QStringList>

namespace D7XTest {

// The HTTP policy that trusts `caFile` besides the system's CAs and sends the
// `connectTo` host names to their loopback ports; every other option as the
// policy's own. Header-only, so only suites that link the core include it.
inline D7XHttpPolicy::Options TrustingOptions(const QString& caFile, const QStringList& connectTo = {})
{
    D7XHttpPolicy::Options options;
    options.extraCaFile = caFile;
    options.connectTo = connectTo;
    return options;
}

// Points the process's HTTP policy at `sandbox`: its CA trusted, its host
// names routed to it. False when the policy cannot take its CA.
inline bool TrustSandbox(const SandboxProcess& sandbox)
{
    D7XHttpPolicy::GlobalInit();
    return D7XHttpPolicy::Configure(TrustingOptions(sandbox.caFile(), sandbox.connectTo()));
}

} // namespace D7XTest
