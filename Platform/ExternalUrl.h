#pragma once

#include <QUrl>

namespace D7XPlatform {

// Opens an address outside the program: the desktop's default browser for web
// addresses, the registered handler for other schemes (xdg-open). This is the
// one place the programs hand an address to the desktop; callers decide which
// schemes they allow before calling.
//
// When the environment variable D7X_URL_OPENER names a program, that program is
// started instead with the address as its only argument: tests point it at a
// headless client, and a machine without a desktop browser can name its own.
// Returns false when the address is empty or invalid or nothing could be started.
bool OpenExternalUrl(const QUrl& url);

} // namespace D7XPlatform
