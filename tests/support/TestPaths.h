#pragma once

#include "Source/Constants/ProgramConstants.h"

#include <QString>

namespace D7XTest {

// Where the build put the launcher, the hand-off program and Resource/ (the
// install folder); the updater and the uninstaller sit in its Updater/ and
// Uninstall/ folders, as in an install.
inline QString ProgramDir()
{
    return QStringLiteral(D7X_PROGRAM_DIR);
}

// A program's path in the build, relative to ProgramDir(): "Updater/..." and
// "Uninstall/..." for the two companions that live in folders of their own.
inline QString ProgramInstallPath(const QString& program)
{
    if (program == ProgramConstants::UpdaterProgram)
        return ProgramConstants::UpdaterFolder + QLatin1Char('/') + program;
    if (program == ProgramConstants::GameUninstallProgram)
        return ProgramConstants::UninstallFolder + QLatin1Char('/') + program;
    return program;
}

// The built program's full path.
inline QString ProgramPath(const QString& program)
{
    return ProgramDir() + QLatin1Char('/') + ProgramInstallPath(program);
}

// The sandbox's programs and tools (d7x-sandbox, d7x-make-build, the stand-ins,
// the headless browser): outside the install folder, which an update cleans.
inline QString SandboxToolDir()
{
    return QStringLiteral(D7X_BINARY_DIR "/sandbox");
}

// The launcher one version newer than the build's (its own version object
// relinked with the same libraries).
inline QString NextLauncherProgram()
{
    return QStringLiteral(D7X_BINARY_DIR "/next-launcher/D7XLauncher");
}

// Where the test executables and their helper programs live.
inline QString TestProgramDir()
{
    return QStringLiteral(D7X_TEST_PROGRAM_DIR);
}

inline QString SourceDir()
{
    return QStringLiteral(D7X_SOURCE_DIR);
}

inline QString BinaryDir()
{
    return QStringLiteral(D7X_BINARY_DIR);
}

} // namespace D7XTest
