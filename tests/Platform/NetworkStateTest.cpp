#include "Platform/LinuxPlatformUtils.h"
#include "Platform/NetworkState.h"

#include <QNetworkInformation>

#include <gtest/gtest.h>

namespace {

using Reachability = QNetworkInformation::Reachability;
using D7XPlatform::NetworkStateDetail::Decide;

TEST(NetworkState, BackendReachabilityDecidesAndInterfacesStandInWhenItCannot)
{
    const struct
    {
        bool backend;
        Reachability reachability;
        bool localInterface;
        bool connected;
    } cases[] = {
        // A local network alone is a network.
        {true, Reachability::Local, false, true},
        {true, Reachability::Site, false, true},
        {true, Reachability::Online, false, true},
        // Only a backend that reports no network says no, whatever the interfaces show.
        {true, Reachability::Disconnected, true, false},
        // A backend that cannot tell, or none: an interface with an address decides.
        {true, Reachability::Unknown, true, true},
        {true, Reachability::Unknown, false, false},
        {false, Reachability::Unknown, true, true},
        {false, Reachability::Unknown, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        EXPECT_EQ(Decide(c.backend, c.reachability, c.localInterface), c.connected);
    }
}

// On this machine the platform interface answers what Qt's backend reports
// once it can tell; the interface's default "no network" is gone.
TEST(NetworkState, PlatformInterfaceFollowsTheBackend)
{
    D7XL::Linux::PlatformUtils platform;
    const bool connected = platform.IsNetworkConnected();
    const QNetworkInformation* backend = QNetworkInformation::instance();
    if (!backend || backend->reachability() == Reachability::Unknown)
        GTEST_SKIP() << "no network information backend can tell here";
    EXPECT_EQ(connected, backend->reachability() != Reachability::Disconnected);
}

} // namespace
