/*
 * Backs the updater suite's fixtures: the shared sandbox process, a package published to its CDN
 * folder, a child run of the apply that kills itself at a chosen step, and per-test pointing of
 * the updater's process-wide state at a fresh launcher folder. SetUp must run before test code
 * reads the updater root or the package cache. TearDown deletes the download-manager and
 * package-cache singletons, so the next test gets new instances.
 */
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "tests/support/SuiteSandbox.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace D7XTest {

SandboxProcess& UpdaterSandbox::Get()
{
    return SuiteSandbox();
}

D7XSandbox::BuildResult UpdaterSandbox::Publish(const QList<D7XSandbox::BuildFile>& files, int number,
                                                const QString& version)
{
    D7XSandbox::BuildOrder order;
    // The package lands under <state folder>/cdn/launcher/<number>/.
    order.cdnRoot = Get().stateFolder() + QStringLiteral("/cdn");
    order.appId = QStringLiteral("launcher");
    order.number = number;
    order.version = version;
    order.runFile = QStringLiteral("D7XLauncher");
    order.files = files;
    return D7XSandbox::MakeBuild(order);
}

ChildResult RunUpdateKilledAt(const QString& launcherFolder, const D7XSandbox::BuildResult& build, int number,
                              const QString& step, int nth, const QProcessEnvironment& environment)
{
    ChildOptions options;
    options.extraEnvironment = environment;
    // The helper's arguments by position, in this order; step and nth pick the moment it kills
    // itself.
    options.arguments = QStringList{launcherFolder, UpdaterSandbox::CdnRoot(),
                                    UpdaterSandbox::ManifestUrl(build), build.manifestHash,
                                    QString::number(number), step, QString::number(nth)};
    // Inserted after the caller's environment, so these two keys replace any of the same name the
    // caller passed.
    options.extraEnvironment.insert("D7X_EXTRA_CA_FILE", UpdaterSandbox::Get().caFile());
    options.extraEnvironment.insert("D7X_CONNECT_TO", UpdaterSandbox::Get().connectTo().join(','));
    return RunChild(TestProgramDir() + "/UpdaterApplyKillHelper", options);
}

void UpdaterFolderTest::SetUp()
{
    UpdaterSandbox::Get();
    m_launcher = m_root.makeFolder(QStringLiteral("Launcher"));
    SetUpdaterRootFolder(m_launcher);
    // Deleted first so that GetInstance below builds a fresh instance, whose root path is then set
    // to this test's folder.
    D7XPackageCacheMgr::DeleteInstance();
    D7XPackageCacheMgr::GetInstance()->m_rootPath = m_launcher.toStdString();
    *ServerModeInstance() = static_cast<int>(ServerMode::SANDBOX);
}

void UpdaterFolderTest::TearDown()
{
    D7XUpdater::D7XDownloadMgr::DeleteInstance();
    D7XPackageCacheMgr::DeleteInstance();
    SetUpdaterRootFolder(QString());
}

} // namespace D7XTest
