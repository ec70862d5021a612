#pragma once

#include <QString>

#include <cstdint>

// The environment a group of servers runs in. The value indexes the scheme
// prefix table of ApiConstants; stored settings keep the name.
enum class ServerMode : std::int32_t {
    DEV = 0,
    TEST = 1,
    SANDBOX = 2,
    REAL = 3,
};

// The five kinds of publisher server; the value indexes the host table.
enum class PlatformHost : int {
    PROVISION = 0,
    AUTH = 1,
    PROMOTION = 2,
    COMMUNITY = 3,
    LAUNCHER_API = 4,
};

constexpr int kServerModeCount = 4;
constexpr int kPlatformHostCount = 5;

// "DEV", "TEST", "SANDBOX" or "REAL"; a value outside the enumeration is named
// "DEV", as the settings store would write it.
QString ServerModeName(ServerMode mode);

// The mode a stored name stands for: "TEST", "SANDBOX" or "REAL" by name
// (exactly, as the settings store writes them); any other name, "DEV"
// included, gives `otherwise`, each group of servers having its own default.
ServerMode ServerModeFromName(const QString& name, ServerMode otherwise);

// The scheme prefix glued in front of a host name ("https://sandbox-", ...).
const QString& ServerModePrefix(ServerMode mode);
