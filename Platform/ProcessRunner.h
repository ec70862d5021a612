#pragma once

#include <QString>
#include <QStringList>

namespace D7XPlatform {

// Runs a program to its end with a time bound: an argument list, never a shell.
// A program still running when the bound is reached is asked to end (SIGTERM)
// and killed (SIGKILL) when it does not within the grace period.
struct ProcessRunResult
{
    enum class Outcome {
        NotStarted, // missing, not executable, or no start within the start bound
        Finished,   // ended by itself; exitCode is its exit code
        Crashed,    // ended by a signal it did not get from us
        TimedOut,   // still running at the bound; it was ended
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;
    QString errorText;

    bool succeeded() const { return outcome == Outcome::Finished && exitCode == 0; }
};

struct ProcessRunLimits
{
    int startTimeoutMs = 10000;
    int finishTimeoutMs = 300000;
    int terminateGraceMs = 5000;
};

ProcessRunResult RunProcess(const QString& program, const QStringList& arguments, const ProcessRunLimits& limits = {});

} // namespace D7XPlatform
