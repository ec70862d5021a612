#pragma once

#include "Platform/ActivationToken.h"

#include <QString>

// What the launcher was started for: filled from the command line or a deep link
// (D7XLaunchParams), replayed after a self-update, or forwarded by a second
// instance over the wake-up channel, and handed to the controller's
// HandleLaunchRequest.
namespace nsTagD7XLaunchParams {

struct stTag_LaunchRequest
{
    QString mode = QStringLiteral("normal"); // "normal", or "gpg" when the Play Games hand-off started us
    QString command;                         // "Open" or "Play" (any letter case, kept as given)
    QString gameId;                          // the app id the page is asked to open
    QString sessionToken;                    // passed on to games started in this session; a secret
    bool gpgBypass = false;                  // passed on to games started in this session
    // A second start's token for raising the window it asked for; never part
    // of a command line.
    D7XPlatform::ActivationToken activation;

    // main hands a request to the controller only when it names a mode, a
    // command and a game.
    bool IsComplete() const { return !mode.isEmpty() && !command.isEmpty() && !gameId.isEmpty(); }

    bool operator==(const stTag_LaunchRequest&) const = default;
};

} // namespace nsTagD7XLaunchParams

using D7XLaunchRequest = nsTagD7XLaunchParams::stTag_LaunchRequest;
