#include "tests/support/ChildProcess.h"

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
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);

    process.start(program, options.arguments);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    if (!process.waitForFinished(options.timeoutMs)) {
        result.timedOut = true;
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
