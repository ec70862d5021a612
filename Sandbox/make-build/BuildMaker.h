#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace D7XSandbox {

// Turns a set of files into a CDN build: the files under the CDN tree and a
// manifest in the format the launcher's manifest parser reads, with XXH3-64
// checksums. The same layout serves launcher packages for the self-updater.
//
//   <cdnRoot>/<appId>/<number>/manifest.json
//   <cdnRoot>/<appId>/<number>/files/<path>      cdnUri "<appId>/<number>/files/<path>"
//
// The manifest's address is then <CDN base>/<appId>/<number>/manifest.json,
// whose third-last piece is the game id, as the launcher expects.
struct BuildFile
{
    QString path;        // relative to the game folder, "/" separated
    QByteArray content;  // the bytes, unless `sourceFile` is given
    QString sourceFile;  // a file to copy in place of `content`
    bool executable = false;
};

struct BuildOrder
{
    QString cdnRoot;
    QString appId;
    int number = 1;
    QString name;        // display name in the manifest
    QString version = QStringLiteral("1.0.0");
    int gameIndex = 0;
    QString gpgAppId;
    QString runFile;     // relative path of the program the launcher starts
    QList<BuildFile> files;
};

struct BuildResult
{
    bool ok = false;
    QString error;
    QString manifestFile;    // where the manifest was written
    QString manifestHash;    // its XXH3-64, 16 lower-case hex digits
    QString manifestUrlPath; // "/<appId>/<number>/manifest.json"
    std::int64_t totalSize = 0;
    int totalFiles = 0;
};

BuildResult MakeBuild(const BuildOrder& order);

// Every file below `folder` (executables keep their bit).
QList<BuildFile> FilesOfFolder(const QString& folder);

// `count` files of `size` bytes each (a pattern that differs per file), spread
// over a few folders: "data/<i % 3>/file<i>.bin".
QList<BuildFile> GeneratedFiles(int count, std::int64_t size, int seed = 0);

// The files of a launcher package from a folder of built programs (the
// build's out/ folder or an install folder): the programs in their install
// places (the updater under Updater/, the uninstaller under Uninstall/) and
// Resource/; the sandbox's own tools, AppData/, event logs and install
// information are left out. A `launcherProgram` given is shipped as D7XLauncher
// in place of the folder's own.
QList<BuildFile> LauncherPackageFiles(const QString& programFolder, const QString& launcherProgram = QString());

// The stand-in game program built beside make-build (the tests' and demos' run
// file): it records its arguments and working folder, then waits to be ended.
QString StandInGameProgram();

// The stand-in game as the build's executable file at `runFile`.
BuildFile StandInGameFile(const QString& runFile);

} // namespace D7XSandbox
