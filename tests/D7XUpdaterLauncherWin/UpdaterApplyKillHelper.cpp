// An updater reduced to its download manager: it fetches one launcher package
// from the sandbox and applies it to a launcher folder as the updater does,
// then kills itself with SIGKILL at a chosen moment of the apply, as a power
// cut or a killed process would stop it there.
//
//   UpdaterApplyKillHelper <launcher folder> <cdn root> <manifest url> <manifest hash> <number> <step> <nth>
//   UpdaterApplyKillHelper recover <launcher folder> <step> <nth>
//
// The second form runs only the recovery an updater start runs first, and
// dies inside it. <step> and <nth> as D7XTest::KillAtInstallStep takes them.
// Exit code: 0 when the update (or recovery) went through without reaching the
// moment, 1 when it failed, 2 for bad arguments.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"
#include "tests/support/InstallKillPoint.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool recovering = arguments.size() == 5 && arguments[1] == QLatin1String("recover");
    if ((arguments.size() != 8 && !recovering)
        || !D7XTest::KillAtInstallStep(arguments[arguments.size() - 2], arguments.last().toInt())) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    if (recovering) {
        SetUpdaterRootFolder(arguments[2]);
        D7XInstallMover::RecoverAll(UpdaterDownloadsPath());
        return 0;
    }

    D7XHttpPolicy::GlobalInit();
    D7XHttpPolicy::Configure(D7XHttpPolicy::FromEnvironment());
    SetUpdaterRootFolder(arguments[1]);
    const D7XTest::UpdaterRunResult run =
        D7XTest::RunLauncherUpdate(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5].toInt());
    std::fprintf(stderr, "manifest %d package %d\n", run.manifestResult, run.packageResult);
    return run.finished && run.packageResult == SUCCESS ? 0 : 1;
}
