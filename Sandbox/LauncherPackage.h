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
    QString version = QStringLiteral("0.1.0.30");
    int number = 30;
};

bool PublishLauncherPackage(SandboxState& state, const LauncherPackageOrder& order, QString* error);

} // namespace D7XSandbox
