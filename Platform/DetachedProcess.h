#pragma once

#include <QString>
#include <QStringList>

namespace D7XPlatform {

// What a started program gets as its standard streams.
enum class ChildStreams {
    Inherited,     // 0, 1 and 2 as this process has them
    InputFromNull, // standard input from /dev/null, output and errors inherited
    Null,          // all three on /dev/null
};

// The one way the programs start another program and let it run on its own:
// games, installers, the updater, the launcher, the URL opener.
//
// The child gets the argument list as it is (no shell reads it), the working
// folder when one is given, a session of its own, default signal handling and
// no blocked signal, and of this process's descriptors only 0, 1 and 2: a
// running launcher holds browser-engine sockets, shared memory and open log
// files, none of which a game or an installer may keep or use. A program name
// without "/" is looked up in PATH. The child is reaped when it ends, so it
// never lingers as a zombie.
//
// True with `processId` (when given) set once the program runs; false when it
// could not be started (not found, not executable, no such working folder),
// with `error` (when given) saying why.
bool StartDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                          ChildStreams streams, qint64* processId = nullptr, QString* error = nullptr);

} // namespace D7XPlatform
