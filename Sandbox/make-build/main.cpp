// d7x-make-build: turns a folder, or a generated set of files, into a CDN build
// for the sandbox (or any static web server): the files and their manifest.
//
//   d7x-make-build --cdn-root <state>/cdn --app-id demo --number 3 --source ./game --run-file bin/game
//   d7x-make-build --cdn-root <state>/cdn --app-id demo --number 1 --generate 20x65536 --stand-in-game
//   d7x-make-build --cdn-root <state>/cdn --launcher-package build/out
//       --launcher-program build/next-launcher/D7XLauncher --number 30 --version 0.1.0.30
//
// Prints the manifest's place, hash and address path as JSON.
#include "Sandbox/make-build/BuildMaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Reads the options into a BuildOrder, gathers files from up to four sources, calls MakeBuild and
// prints a JSON summary. Exits with 0 on success and 2 on every failure it reports.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("d7x-make-build"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a CDN build (files and manifest) for the sandbox."));
    parser.addHelpOption();
    const QCommandLineOption cdnRoot(QStringLiteral("cdn-root"), QStringLiteral("CDN tree to write into (the sandbox's <state>/cdn, or <state>/review for a review build)."), QStringLiteral("folder"));
    const QCommandLineOption appId(QStringLiteral("app-id"), QStringLiteral("Game id."), QStringLiteral("id"));
    const QCommandLineOption number(QStringLiteral("number"), QStringLiteral("Manifest number."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Folder whose files make the build."), QStringLiteral("folder"));
    const QCommandLineOption generate(QStringLiteral("generate"), QStringLiteral("Generated files COUNTxSIZE (bytes each)."), QStringLiteral("files"));
    const QCommandLineOption runFile(QStringLiteral("run-file"), QStringLiteral("The program the launcher starts, relative."), QStringLiteral("path"));
    const QCommandLineOption standIn(QStringLiteral("stand-in-game"), QStringLiteral("Add the stand-in game as the run file (default bin/game)."));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Display name."), QStringLiteral("text"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Version text."), QStringLiteral("text"), QStringLiteral("1.0.0"));
    const QCommandLineOption gameIndex(QStringLiteral("game-index"), QStringLiteral("Game index."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption launcherPackage(QStringLiteral("launcher-package"), QStringLiteral("Make a launcher package of the built programs in this folder (app id \"launcher\")."), QStringLiteral("folder"));
    const QCommandLineOption launcherProgram(QStringLiteral("launcher-program"), QStringLiteral("With --launcher-package: the launcher program to ship in place of the folder's own."), QStringLiteral("file"));
    const QCommandLineOption gpgAppId(QStringLiteral("gpg-app-id"), QStringLiteral("Google Play Games id."), QStringLiteral("id"));
    // Options are listed in this order in the --help text.
    parser.addOptions({launcherPackage, launcherProgram, cdnRoot, appId, number, source, generate, runFile, standIn, name, version, gameIndex, gpgAppId});
    // process() answers --help itself and ends the program on unknown options or missing option
    // values.
    parser.process(app);

    // Usage errors and build errors both go to stderr with exit code 2, which keeps stdout for the
    // JSON summary alone.
    auto fail = [](const QString& text) {
        std::fprintf(stderr, "d7x-make-build: %s\n", qUtf8Printable(text));
        return 2;
    };
    // --launcher-package can stand in for --app-id; the id then defaults to "launcher" below.
    if (!parser.isSet(cdnRoot) || (!parser.isSet(appId) && !parser.isSet(launcherPackage)))
        return fail(QStringLiteral("--cdn-root and --app-id (or --launcher-package) are needed"));

    D7XSandbox::BuildOrder order;
    order.cdnRoot = parser.value(cdnRoot);
    order.appId = parser.isSet(appId) ? parser.value(appId) : QStringLiteral("launcher");
    // toInt gives 0 for text that is not a number; a negative number is rejected later by
    // MakeBuild, not here.
    order.number = parser.value(number).toInt();
    order.name = parser.value(name);
    order.version = parser.value(version);
    order.gameIndex = parser.value(gameIndex).toInt();
    order.gpgAppId = parser.value(gpgAppId);
    order.runFile = parser.value(runFile);
    // --source assigns the list and the later sources append to it, so all of them can be combined
    // into one build.
    if (parser.isSet(source))
        order.files = D7XSandbox::FilesOfFolder(parser.value(source));
    if (parser.isSet(launcherPackage)) {
        order.files += D7XSandbox::LauncherPackageFiles(parser.value(launcherPackage), parser.value(launcherProgram));
        // An explicit --run-file is kept; otherwise a launcher package starts D7XLauncher.
        if (order.runFile.isEmpty())
            order.runFile = QStringLiteral("D7XLauncher");
    }
    if (parser.isSet(generate)) {
        // Example: "20x65536" splits into "20" and "65536". "20x" fails below because its size
        // piece is empty, and "20x1x2" fails because it has three pieces.
        const QStringList parts = parser.value(generate).split(QLatin1Char('x'));
        bool countOk = false;
        bool sizeOk = false;
        // value() returns an empty string for a missing piece, and converting that sets the ok
        // flag to false.
        const int count = parts.value(0).toInt(&countOk);
        const qint64 size = parts.value(1).toLongLong(&sizeOk);
        if (parts.size() != 2 || !countOk || !sizeOk || count < 0 || size < 0)
            return fail(QStringLiteral("--generate takes COUNTxSIZE, e.g. 20x65536"));
        // The seed is left at its default of 0, so repeated runs produce identical files and
        // checksums.
        order.files += D7XSandbox::GeneratedFiles(count, size);
    }
    // Handled last so a run file set by --run-file or --launcher-package is kept; bin/game is only
    // the fallback.
    if (parser.isSet(standIn)) {
        if (order.runFile.isEmpty())
            order.runFile = QStringLiteral("bin/game");
        order.files.append(D7XSandbox::StandInGameFile(order.runFile));
    }

    const D7XSandbox::BuildResult result = D7XSandbox::MakeBuild(order);
    if (!result.ok)
        return fail(result.error);
    // These keys are snake_case, unlike the manifest's camelCase fields.
    const QJsonObject summary{{QStringLiteral("manifest_file"), result.manifestFile},
                              {QStringLiteral("manifest_hash"), result.manifestHash},
                              {QStringLiteral("manifest_path"), result.manifestUrlPath},
                              {QStringLiteral("total_files"), result.totalFiles},
                              {QStringLiteral("total_size"), static_cast<qint64>(result.totalSize)}};
    // Only this summary goes to stdout, so a caller can parse the whole output as JSON.
    std::fprintf(stdout, "%s\n", QJsonDocument(summary).toJson(QJsonDocument::Indented).constData());
    return 0;
}
