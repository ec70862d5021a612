// A process that runs one install transaction, or the recovery of a folder's
// transactions, and kills itself with SIGKILL at a chosen moment of it.
//
//   InstallMoverKillHelper <log file> <step> <nth> move <staging> <install> [<removed file>...]
//   InstallMoverKillHelper <log file> <step> <nth> recover <folder>
//
// <step> and <nth> as D7XTest::KillAtInstallStep takes them. Exit code: 0 when
// the work ended without reaching the moment, 1 when it failed, 2 for bad
// arguments.
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/support/InstallKillPoint.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(3);
    const bool moving = mode == QLatin1String("move") && arguments.size() >= 6;
    const bool recovering = mode == QLatin1String("recover") && arguments.size() == 5;
    if ((!moving && !recovering) || !D7XTest::KillAtInstallStep(arguments[1], arguments[2].toInt())) {
        std::fprintf(stderr, "usage: InstallMoverKillHelper <log file> <step> <nth> move|recover <folders>...\n");
        return 2;
    }
    D7XFileLog::GetInstance()->SetLogFilePath(arguments[0].toStdString());
    if (recovering) {
        D7XInstallMover::RecoverAll(arguments[4]);
        return 0;
    }
    D7XInstallMover::Plan plan;
    plan.removals = arguments.mid(6);
    QString error;
    if (D7XInstallMover::Move(arguments[4], arguments[5], plan, &error))
        return 0;
    std::fprintf(stderr, "%s\n", qUtf8Printable(error));
    return 1;
}
