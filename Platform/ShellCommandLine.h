#pragma once

#include <QString>
#include <QStringList>

namespace D7XPlatform {

// A command line a person can paste into a POSIX shell, where Windows would
// store a command line in the registry (an Uninstall entry's UninstallString).
// The program is always in double quotes, quoted by the desktop-entry rules
// (blanks kept, '"', '`', '$' and '\' escaped); an argument is quoted the same
// way when a shell would read anything in it other than plain text. Control
// characters are removed first, so a value can never add a second command.
QString ShellCommandLine(const QString& program, const QStringList& arguments = {});

} // namespace D7XPlatform
