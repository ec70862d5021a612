#pragma once

#include <QString>

namespace D7XPlatform {

// What lets a program hand the foreground to another: the token the desktop
// gives each start it makes (Windows lets a process allow another to take the
// foreground; freedesktop desktops give the started process a token instead).
// A second start of a single-instance program passes its token on, and the
// running instance spends it when it raises its window: otherwise focus-stealing
// prevention may leave that window behind the one the player clicked in.
struct ActivationToken
{
    QString xdgActivationToken; // Wayland: XDG_ACTIVATION_TOKEN
    QString startupId;          // X11 startup notification: DESKTOP_STARTUP_ID

    bool IsEmpty() const { return xdgActivationToken.isEmpty() && startupId.isEmpty(); }
    bool operator==(const ActivationToken&) const = default;

    static constexpr char kXdgActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";
    static constexpr char kStartupIdVariable[] = "DESKTOP_STARTUP_ID";

    // The tokens of this process's environment, each kept only when it is one
    // (see IsPlausible).
    static ActivationToken FromEnvironment();

    // Tokens are short printable ASCII words: at most 512 characters from "!"
    // to "~" without quotes or backslashes. Anything else is not passed on, so
    // a message or an X property never carries more than a word.
    static bool IsPlausible(const QString& token);
};

} // namespace D7XPlatform
