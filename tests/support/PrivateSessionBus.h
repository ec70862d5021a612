#pragma once

#include "tests/support/ChildLifetime.h"

#include <QDir>
#include <QProcess>
#include <QString>

namespace D7XTest {

// A D-Bus session bus of the test's own (dbus-daemon, ended with this object),
// so what a program says on the session bus can be heard, and answered.
class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        EndWithTestProgram(m_daemon);
        // Its socket in the test's temporary folder, not in /tmp: a daemon
        // that is killed leaves its socket behind.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    QString Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace D7XTest
