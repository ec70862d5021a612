#pragma once

#include <QString>

namespace D7XPlatform {

// What a Windows installer does for a URL scheme, done by the program itself on
// its first start (and again whenever it finds itself moved): the scheme's
// command in the registry store's classes root, read by programs that start the
// handler themselves, and a desktop entry the desktop's URL opener finds by its
// "x-scheme-handler/<scheme>" MIME type.
namespace UrlSchemeRegistration {

struct Scheme
{
    QString scheme;         // "drevixlauncher"
    QString desktopFileId;  // "drevix-launcher" (file "<id>.desktop")
    QString displayName;    // the entry's Name
    QString program;        // absolute path of the handler program
    QString icon;           // the entry's Icon: a theme icon name or a file (may be empty)
    QString startupWmClass; // the class of the program's windows (may be empty)
};

// The classes-root key holding the scheme's command: "<scheme>\\Shell\\Open\\Command".
QString CommandKeyPath(const QString& scheme);

// The command as the registry keeps it: "\"<program>\" \"%1\"".
QString CommandFor(const QString& program);

// $XDG_DATA_HOME/applications (default ~/.local/share/applications).
QString ApplicationsFolder();

// Writes whatever of the registration is missing or names another program:
// HKCR "<scheme>" (default "URL:<scheme> Protocol", "URL Protocol" empty), its
// command, and the desktop entry. True when both are in place afterwards;
// `changed` tells whether anything was written. A new desktop entry also has
// the folder's MIME cache refreshed (update-desktop-database, when installed),
// on a worker thread of the global pool: Ensure does not wait for it.
bool Ensure(const Scheme& scheme, bool* changed = nullptr, QString* error = nullptr);

} // namespace UrlSchemeRegistration
} // namespace D7XPlatform
