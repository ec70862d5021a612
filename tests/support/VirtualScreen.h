#pragma once

#include "tests/support/ChildLifetime.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace D7XTest {

// An X server of the test's own: Xvfb on a display it picks itself, ended with
// this object (and with the test program, also when that is killed).
class VirtualScreen
{
public:
    explicit VirtualScreen(const QString& screen = QStringLiteral("1600x1000x24"))
    {
        EndWithTestProgram(m_server);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        const QDeadlineTimer deadline(20000);
        while (!m_server.canReadLine() && m_server.state() == QProcess::Running && !deadline.hasExpired())
            m_server.waitForReadyRead(100);
        if (m_server.canReadLine())
            m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
    }
    ~VirtualScreen()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":<number>", or empty when Xvfb (package xvfb) did not start.
    QString Display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace D7XTest
