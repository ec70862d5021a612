#pragma once

#include "Source/Manager/D7XGameInstallInfo.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace D7XTest {

// A game build for the download engine's tests: its files under a CDN folder
// that a test server serves, its manifest in the library's Caches folder, and
// the game record that points the engine at both.
struct TestBuildFile
{
    QString path; // relative to the game folder
    QByteArray content;
};

struct TestBuild
{
    QString serverRoot;  // what the server serves
    QString cdnFolder;   // serverRoot + "/cdn/<id>/"
    QString libraryRoot; // <base>/DrevixLibrary
    QString stagingFolder;
    QString installFolder;
    QString manifestPath;
    QList<TestBuildFile> files;
    nsTagD7XDownloadMgr::stTag_GameInstallInfo record;

    QString StagedPath(const TestBuildFile& file) const { return stagingFolder + '/' + file.path; }
    // The request path of a file as the server logs it.
    QString Uri(const TestBuildFile& file) const;
};

// Bytes that differ from file to file and from offset to offset.
QByteArray PatternBytes(int seed, qint64 size);

// Writes the build below `folder`. `manifestPaths` may override a file's path in
// the manifest (hostile entries); `baseUrl` is the server's "https://host:port".
TestBuild MakeTestBuild(const TempFolder& folder, const QString& baseUrl, const QList<TestBuildFile>& files,
                        const QString& uniqueId = QStringLiteral("4242"));

// Writes the manifest for `files` (paths as given, not checked) and returns its path.
QString WriteManifest(const QString& path, const QString& cdnPrefix, const QList<TestBuildFile>& files);

} // namespace D7XTest
