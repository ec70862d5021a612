#include "Sandbox/LauncherPackage.h"

#include "Sandbox/SandboxState.h"
#include "Sandbox/make-build/BuildMaker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace D7XSandbox {

// The macro must expand to a string literal. It also supplies the default version and number of
// every LauncherPackageOrder.
QString LauncherPackageOrder::NextLauncherVersion()
{
    // Set by the build for this file alone, from the project's version.
    return QStringLiteral(D7X_NEXT_LAUNCHER_VERSION);
}

// Builds a make-build order for the launcher from the program folder, then rewrites seed
// launcher-latest.json to announce the result. It stops at the first failure with text in *error,
// so error must not be null. If the build succeeds but the seed cannot be written, the package
// sits in the CDN folder without being announced.
bool PublishLauncherPackage(SandboxState& state, const LauncherPackageOrder& order, QString* error)
{
    BuildOrder build;
    build.cdnRoot = state.CdnFolder();
    build.appId = QStringLiteral("launcher");
    build.number = order.number;
    build.name = QStringLiteral("Drevix Launcher");
    build.version = order.version;
    build.runFile = QStringLiteral("D7XLauncher");
    build.files = LauncherPackageFiles(order.programFolder, order.launcherProgram);
    // An empty file list is refused before MakeBuild runs.
    if (build.files.isEmpty()) {
        *error = QStringLiteral("no programs in %1").arg(order.programFolder);
        return false;
    }
    const BuildResult result = MakeBuild(build);
    if (!result.ok) {
        *error = result.error;
        return false;
    }
    // Starting from the current seed keeps any fields this function does not set. A seed that is
    // missing or not an object starts from empty.
    QJsonObject latest = state.Seed(QStringLiteral("launcher-latest")).toObject();
    latest.insert(QStringLiteral("version"), order.version);
    // The size is stored as a decimal string, not a JSON number.
    latest.insert(QStringLiteral("total_size"), QString::number(result.totalSize));
    latest.insert(QStringLiteral("manifest_hash"), result.manifestHash);
    // The root is glued to the manifest URI and to every cdnUri as they are.
    latest.insert(QStringLiteral("manifest_uri"), result.manifestUrlPath.mid(1));
    // The host comes from D7X_HOST_CDN when that is set, otherwise from the default.
    latest.insert(QStringLiteral("cdn_url_root"),
                  QStringLiteral("https://") + qEnvironmentVariable("D7X_HOST_CDN", QStringLiteral("cdn.drevix.localhost")) + QLatin1Char('/'));
    // QSaveFile writes to a temporary file, and commit replaces the seed only when the whole write
    // succeeded, so a failed run leaves the old announcement intact.
    QSaveFile file(state.SeedFolder() + QStringLiteral("/launcher-latest.json"));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    file.write(QJsonDocument(latest).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

} // namespace D7XSandbox
