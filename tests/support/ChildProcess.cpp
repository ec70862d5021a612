/*
 * Starts a program with the test's environment plus `extraEnvironment`, feeds it standard input
 * and waits for it to end; with `terminateWhen` it checks the condition every 50 ms and sends
 * SIGTERM once it holds. A child still running at the deadline is killed and marked timed out.
 */
#include "tests/support/ChildProcess.h"

#include "tests/support/ChildLifetime.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace D7XTest {

ChildResult RunChild(const QString& program, const ChildOptions& options)
{
    ChildResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : options.extraEnvironment.keys())
        environment.insert(key, options.extraEnvironment.value(key));
    process.setProcessEnvironment(environment);
    EndWithTestProgram(process);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);

    process.start(program, options.arguments);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    // Closed even when no input is given, so a child that reads standard input sees its end
    // instead of waiting for more.
    process.closeWriteChannel();

    bool finished = false;
    if (options.terminateWhen) {
        QDeadlineTimer deadline(options.timeoutMs);
        while (!finished && !deadline.hasExpired()) {
            finished = process.waitForFinished(50);
            if (!finished && options.terminateWhen()) {
                process.terminate();
                // After SIGTERM only what is left of the deadline is waited; the floor of 1 ms
                // keeps a spent deadline from passing -1, which would wait without end.
                finished = process.waitForFinished(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1)));
                break;
            }
        }
    } else {
        finished = process.waitForFinished(options.timeoutMs);
    }
    if (!finished) {
        result.timedOut = true;
        // The exit status and code read below then describe the kill, not a normal end.
        process.kill();
        process.waitForFinished(5000);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace D7XTest
