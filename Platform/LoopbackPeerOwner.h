#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace D7XPlatform {

// The user who owns the other end of a TCP connection made on this machine
// (what `ss -e` shows as its uid). SO_PEERCRED answers only for local sockets;
// for a loopback TCP connection the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG) look the peer's socket up by the connection's exact
// addresses and ports.
//
// Empty, with the reason in `error`, whenever the kernel cannot name a living
// owner: the descriptor is not a connected TCP socket, the peer is on another
// machine or has already closed its socket (what is left of it carries no
// owner), or the diagnostics are unavailable. Callers that guard something
// with the answer treat empty as "not the player".
std::optional<uid_t> LoopbackPeerOwner(qintptr descriptor, QString* error = nullptr);

} // namespace D7XPlatform
