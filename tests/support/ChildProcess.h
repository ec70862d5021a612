#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace D7XTest {

// Runs a program to its end (or kills it after the time-out) and keeps what it
// said. Many behaviours are tested through whole processes: start-up, crashes,
// locale, a program's own log file.
struct ChildResult
{
    bool started = false;
    bool timedOut = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

struct ChildOptions
{
    QStringList arguments;
    QString workingDirectory;
    // Added to (and overriding) the test's own environment.
    QProcessEnvironment extraEnvironment;
    int timeoutMs = 30000;
    QByteArray standardInput;
    // For programs that run until they are ended (the launcher): asked every
    // 50 ms while the child runs; once true the child gets SIGTERM, as from the
    // session ending, and the run waits for it to end.
    std::function<bool()> terminateWhen;
};

ChildResult RunChild(const QString& program, const ChildOptions& options = {});

} // namespace D7XTest
