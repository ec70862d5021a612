#include "Platform/ProcessRunner.h"

#include <QProcess>

#include <unistd.h>

namespace D7XPlatform {

ProcessRunResult RunProcess(const QString& program, const QStringList& arguments, const ProcessRunLimits& limits)
{
    ProcessRunResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // The program gets the standard streams and nothing else of this process
    // (sockets, shared memory, log files). Marked close-on-exec rather than
    // closed: Qt still reports a failed exec through a descriptor of its own.
    process.setChildProcessModifier([] { ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC); });
    process.start();
    if (!process.waitForStarted(limits.startTimeoutMs)) {
        result.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(limits.terminateGraceMs);
        }
        return result;
    }
    if (!process.waitForFinished(limits.finishTimeoutMs)) {
        result.outcome = ProcessRunResult::Outcome::TimedOut;
        result.errorText = QStringLiteral("still running after %1 ms").arg(limits.finishTimeoutMs);
        process.terminate();
        if (!process.waitForFinished(limits.terminateGraceMs)) {
            process.kill();
            process.waitForFinished(limits.terminateGraceMs);
        }
        return result;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = ProcessRunResult::Outcome::Crashed;
        result.errorText = process.errorString();
        return result;
    }
    result.outcome = ProcessRunResult::Outcome::Finished;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace D7XPlatform
