#pragma once

#include <QString>
#include <QStringList>

namespace D7XPlatform {

// What a Windows logon task becomes on a freedesktop session: an entry in the
// XDG autostart folder that the session starts at login.
namespace AutostartEntry {

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset
// or not absolute.
QString Folder();

// Folder() + "/" + name + ".desktop"; empty for a name that is not a plain file
// name (empty, ".", "..", or holding "/").
QString FilePath(const QString& name);

// Writes (or replaces) the entry that starts `command` at login.
bool Enable(const QString& name, const QString& displayName, const QStringList& command, QString* error = nullptr);

// Removes the entry. Like deleting a task that does not exist, removing an entry
// that is not there is reported as a failure.
bool Disable(const QString& name);

bool Exists(const QString& name);

} // namespace AutostartEntry
} // namespace D7XPlatform
