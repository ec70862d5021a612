// An updater reduced to its download manager: it fetches one launcher package
// from the sandbox and applies it to a launcher folder as the updater does,
// then kills itself with SIGKILL at a chosen moment of the apply, as a power
// cut or a killed process would stop it there.
//
//   UpdaterApplyKillHelper <launcher folder> <cdn root> <manifest url> <manifest hash> <number> <step> <nth>
//
// <step> is "apply" (the package is downloaded and checked, its apply starts:
// nothing is journalled yet), "journal" (the journal is written), "file" (a
// file was moved) or "commit" (every file is in, the journal not yet removed);
// it dies at the <nth> time that moment comes. Exit code: 0 when the update went through
// without reaching the moment, 1 when it failed, 2 for bad arguments.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const std::map<QString, D7XInstallMover::Step> steps{{QStringLiteral("journal"), D7XInstallMover::Step::JournalWritten},
                                                         {QStringLiteral("file"), D7XInstallMover::Step::FileMoved},
                                                         {QStringLiteral("commit"), D7XInstallMover::Step::Committing}};
    const bool atApplyStart = arguments.size() == 8 && arguments[6] == QStringLiteral("apply");
    if (arguments.size() != 8 || (!steps.count(arguments[6]) && !atApplyStart)) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    const int nth = arguments[7].toInt();
    int seen = 0;
    D7XTest::UpdateOptions options;
    if (atApplyStart) {
        options.beforeApply = [&] {
            if (++seen == nth)
                std::raise(SIGKILL);
        };
    } else {
        D7XInstallMover::SetStepObserver([&, killAt = steps.at(arguments[6])](D7XInstallMover::Step step) {
            if (step == killAt && ++seen == nth)
                std::raise(SIGKILL);
        });
    }

    D7XHttpPolicy::GlobalInit();
    D7XHttpPolicy::Configure(D7XHttpPolicy::FromEnvironment());
    SetUpdaterRootFolder(arguments[1]);
    const D7XTest::UpdaterRunResult run =
        D7XTest::RunLauncherUpdate(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5].toInt(), options);
    std::fprintf(stderr, "manifest %d package %d\n", run.manifestResult, run.packageResult);
    return run.finished && run.packageResult == SUCCESS ? 0 : 1;
}
