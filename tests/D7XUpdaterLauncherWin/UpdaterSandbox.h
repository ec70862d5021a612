#pragma once

#include "Sandbox/make-build/BuildMaker.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace D7XTest {

// One sandbox for the whole updater suite, trusted through the HTTP policy's
// extra CA and reached through its connect-to map.
class UpdaterSandbox
{
public:
    static SandboxProcess& Get();

    // A launcher package on the sandbox's CDN (<cdn>/launcher/<number>/).
    static D7XSandbox::BuildResult Publish(const QList<D7XSandbox::BuildFile>& files, int number,
                                           const QString& version = QStringLiteral("0.1.0.30"));
    // The CDN root glued to every cdnUri (which has no leading '/').
    static QString CdnRoot() { return QStringLiteral("https://cdn.drevix.localhost/"); }
    // Where the updater fetches the manifest of `build`.
    static QString ManifestUrl(const D7XSandbox::BuildResult& build) { return CdnRoot() + build.manifestUrlPath.mid(1); }
};

// Updates `launcherFolder` to the package `build` (number `number`) in a child
// process that kills itself at `step` (see UpdaterApplyKillHelper) the `nth`
// time it comes. `environment` is added to the child's (a file fault).
ChildResult RunUpdateKilledAt(const QString& launcherFolder, const D7XSandbox::BuildResult& build, int number,
                              const QString& step, int nth, const QProcessEnvironment& environment = {});

// A launcher folder of its own for each test, with the updater's process-wide
// state (root folder, package cache, download manager) pointed at it and reset
// after, and a registry of its own (an applied update is recorded there).
class UpdaterFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    IsolatedUserData m_userData;
    TempFolder m_root;
    QString m_launcher;
};

} // namespace D7XTest
