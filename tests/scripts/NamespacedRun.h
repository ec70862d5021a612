#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace D7XTest {

// A script run as a person runs it, with everything it starts (a sandbox, an X
// server, the launcher and its browser, certutil) in a process namespace of its
// own. The namespace ends with the test program, also when that is killed, and
// every process in it ends with it: a grandchild is out of reach of the
// end-with-parent signal the suite's other children get. The namespace's first
// process outlives the script until the test lets it go, so what the script
// left running is still there to be seen.
//
// Inside, the build's programs' folder is overlaid with a folder of the run's
// own: what a program writes beside itself (its event log, its data) lands
// there, and the folder the suite and a player start the programs from stays
// as built.
class NamespacedRun
{
public:
    // `scratch`: a folder of the test's own for the overlay's files.
    explicit NamespacedRun(const QString& scratch);
    ~NamespacedRun();
    NamespacedRun(const NamespacedRun&) = delete;
    NamespacedRun& operator=(const NamespacedRun&) = delete;

    // Why runs cannot be made on this machine (no PID or mount namespaces, no
    // overlay), or empty when they can.
    static QString Unavailable();

    bool Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    // Whether the script has ended; what it left running is still running.
    bool Ended();
    // The script's exit code once it has ended, otherwise -1.
    int ExitCode();
    // What the script said on both channels so far.
    QString Output();
    // What a program wrote at `relative` in the programs' folder during the
    // run: the bytes past those the build's own file holds (a log the build
    // has already is appended to), or all of them.
    QByteArray WrittenInProgramFolder(const QString& relative) const;
    // Lets the namespace go and waits until it has: whatever still runs in it ends.
    void Finish();

private:
    void Collect();

    QString m_layer;
    QString m_work;
    QProcess m_process;
    QByteArray m_output;
    int m_exitCode = -1;
    bool m_ended = false;
};

} // namespace D7XTest
