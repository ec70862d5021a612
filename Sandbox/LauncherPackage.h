#pragma once

#include <QString>

namespace D7XSandbox {

class SandboxState;

// The launcher package the self-updater downloads: make-build turns a folder
// of built programs into <state>/cdn/launcher/<number>/, and the latest
// launcher answer (seed launcher-latest.json) is rewritten to announce it.
struct LauncherPackageOrder
{
    QString programFolder;
    // The launcher program the package ships in place of the folder's own: a
    // launcher that reports the announced version (the build's
    // next-launcher/D7XLauncher), so the update does not offer itself again.
    QString launcherProgram;
    // Announced as the version after the build's own, by default.
    QString version = NextLauncherVersion();
    // The manifest number: the version's last number.
    int number = NextLauncherVersion().section(QLatin1Char('.'), -1).toInt();

    static QString NextLauncherVersion();
};

bool PublishLauncherPackage(SandboxState& state, const LauncherPackageOrder& order, QString* error);

} // namespace D7XSandbox
