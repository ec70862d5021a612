/*
 * Converts server modes between the enumeration, the stored names in CacheConstants and the scheme
 * prefixes in ApiConstants. Out-of-range values fall back to DEV for both names and prefixes, and
 * names that are not recognised fall back to the caller's default.
 */
#include "Source/ServerMode.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/Constants/CacheConstants.h"

namespace {
// True only for 0 through kServerModeCount - 1, so a value of 4 cast to ServerMode counts as
// unknown.
bool IsKnownMode(ServerMode mode)
{
    const auto value = static_cast<std::int32_t>(mode);
    return value >= 0 && value < kServerModeCount;
}
} // namespace

QString ServerModeName(ServerMode mode)
{
    switch (mode) {
    case ServerMode::TEST:
        return CacheConstants::ModeTest;
    case ServerMode::SANDBOX:
        return CacheConstants::ModeSandbox;
    case ServerMode::REAL:
        return CacheConstants::ModeReal;
    // DEV breaks out of the switch so it shares the return below with every value outside the
    // enumeration.
    case ServerMode::DEV:
        break;
    }
    return CacheConstants::ModeDev;
}

ServerMode ServerModeFromName(const QString& name, ServerMode otherwise)
{
    if (name == CacheConstants::ModeTest)
        return ServerMode::TEST;
    if (name == CacheConstants::ModeSandbox)
        return ServerMode::SANDBOX;
    if (name == CacheConstants::ModeReal)
        return ServerMode::REAL;
    return otherwise;
}

const QString& ServerModePrefix(ServerMode mode)
{
    // An out-of-range value is treated like its name: DEV.
    const ServerMode known = IsKnownMode(mode) ? mode : ServerMode::DEV;
    // The index is 0 to 3 at this point, because unknown modes were mapped to DEV above.
    return ApiConstants::SchemePrefixes.at(static_cast<int>(known));
}
