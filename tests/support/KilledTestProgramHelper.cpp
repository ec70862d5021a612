// Plays a test program that is killed while its children run: starts a sandbox
// ("sandbox") or runs a program to its end ("child"), writes the child's
// process id to the file named by the second argument and waits to be killed.
#include "tests/support/ChildProcess.h"
#include "tests/support/SandboxProcess.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString what = app.arguments().value(1);
    const QString pidFile = app.arguments().value(2);
    if (what == QStringLiteral("sandbox")) {
        D7XTest::SandboxProcess sandbox;
        if (!sandbox.Start())
            return 1;
        QFile file(pidFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(sandbox.processId())) <= 0)
            return 1;
        file.close();
        return QCoreApplication::exec();
    }
    if (what == QStringLiteral("child")) {
        D7XTest::ChildOptions options;
        options.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 600"), pidFile};
        options.timeoutMs = 600000;
        D7XTest::RunChild(QStringLiteral("/bin/sh"), options);
        return 0;
    }
    return 2;
}
