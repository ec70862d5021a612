#pragma once

#include <QString>

namespace D7XPlatform {

// Builds and launcher packages carry no file modes (they are made for a system
// that has none), so whether an installed file may be run is read from its
// content: a file that starts with the ELF magic or with "#!" is a program and
// gets 0755 under the user's umask; any other file loses its execute bits.
namespace ProgramFileMode {

// True when the first bytes are the ELF magic or "#!".
bool IsProgramContent(const QByteArray& head);

// Gives `path` the mode its content calls for. A link is left alone (its
// target is not ours to change). False, with `error` saying why, when the file
// could not be read or its mode not set.
bool Apply(const QString& path, QString* error = nullptr);

} // namespace ProgramFileMode
} // namespace D7XPlatform
