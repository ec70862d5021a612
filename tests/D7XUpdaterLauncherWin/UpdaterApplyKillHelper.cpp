// An updater reduced to its download manager: it fetches one launcher package
// from the sandbox and applies it to a launcher folder as the updater does,
// then kills itself with SIGKILL at a chosen moment of the apply, as a power
// cut or a killed process would stop it there.
//
//   UpdaterApplyKillHelper <launcher folder> <cdn root> <manifest url> <manifest hash> <number> <step> <nth>
//   UpdaterApplyKillHelper recover <launcher folder> <step> <nth>
//
// <step> is "apply" (the package is downloaded and checked, its apply starts:
// nothing is journalled yet) or a moment of the install transaction as
// D7XTest::KillAtInstallStep names it; it dies at the <nth> time that moment
// comes. The second form runs only the recovery an updater start runs first,
// and dies inside it.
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
    if (arguments.size() != 8 && !recovering) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    const QString step = arguments[arguments.size() - 2];
    const int nth = arguments.last().toInt();
    D7XTest::UpdateOptions options;
    if (!recovering && step == QLatin1String("apply")) {
        options.beforeApply = D7XTest::KillAtNthCall(nth);
    } else if (!D7XTest::KillAtInstallStep(step, nth)) {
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
        D7XTest::RunLauncherUpdate(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5].toInt(), options);
    std::fprintf(stderr, "manifest %d package %d\n", run.manifestResult, run.packageResult);
    return run.finished && run.packageResult == SUCCESS ? 0 : 1;
}
