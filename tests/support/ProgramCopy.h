#pragma once

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace D7XTest {

// A built program copied into `folder`, a test's own, at its place in an install
// (the launcher and the hand-off at the top, the updater in Updater/, the
// uninstaller in Uninstall/), with the build's Resource folder beside it. A
// program writes its event log and its data beside itself: run from here, it
// leaves the build's programs' folder, which scripts/run starts the launcher
// from and whose logs a newcomer reads, as it was. The copy's path, or an
// empty text when it could not be made.
inline QString CopyProgram(const QString& folder, const QString& program)
{
    const QString copy = folder + QLatin1Char('/') + ProgramInstallPath(program);
    const QString programFolder = QFileInfo(copy).path();
    if (!QDir().mkpath(programFolder))
        return {};
    // Copied, not linked: a test that updates the program in place must not
    // reach the build's own file.
    if (!QFileInfo::exists(copy) && !QFile::copy(ProgramPath(program), copy))
        return {};
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString resource = programFolder + QStringLiteral("/Resource");
    const QString builtResource = QFileInfo(ProgramPath(program)).path() + QStringLiteral("/Resource");
    if (!QFileInfo::exists(resource) && !QFile::link(builtResource, resource))
        return {};
    return copy;
}

} // namespace D7XTest
