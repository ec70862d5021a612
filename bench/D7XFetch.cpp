// The download engine as a command-line tool, for the benchmark:
//   d7x-fetch generate <folder> <uniqueID> <total-bytes> <file-count> [uniform]
//       writes a build (mixed sizes, or every file total/count bytes) (files under <folder>/cdn/<uniqueID>/, the manifest as
//       <folder>/<uniqueID>.1.manifest) and prints the manifest's XXH3 text;
//   d7x-fetch download <manifest> <hash> <cdn-root-url> <library-folder> <uniqueID>
//       downloads the build into <library-folder>/Downloads/<uniqueID> with the
//       engine (trusting D7X_EXTRA_CA_FILE) and prints the time, the outcome and
//       the process's peak resident memory;
//   d7x-fetch free-port
//       prints a TCP port on 127.0.0.1 that is free at the moment.
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/FileHashXxh3.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>


#include <sys/resource.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Sizes of a game-like build: many small files, some medium ones, a few large
// archives that carry most of the bytes.
std::vector<qint64> MixedSizes(qint64 totalBytes, int count, std::mt19937_64& random)
{
    // Example for count = 40: small = 30, medium = 9, which leaves one large file. For any
    // positive count, at least one large file remains. Small files are 1,024 to 263,167 bytes, and
    // medium files are 1 MiB to just under 5 MiB.
    std::vector<qint64> sizes;
    const int small = count * 3 / 4;
    const int medium = count * 9 / 40;
    qint64 used = 0;
    for (int i = 0; i < small; ++i) {
        sizes.push_back(static_cast<qint64>(1024 + random() % (256 * 1024)));
        used += sizes.back();
    }
    for (int i = 0; i < medium; ++i) {
        sizes.push_back(static_cast<qint64>(1024 * 1024 + random() % (4 * 1024 * 1024)));
        used += sizes.back();
    }
    const int large = count - small - medium;
    // The large files share what is left of the total. Keeping rest at least equal to their number
    // gives each one at least one byte when the small and medium files already exceed the total.
    // For example, rest = 1000 over three files gives 334, 333 and 333, with the first file taking
    // the remainder.
    const qint64 rest = std::max<qint64>(totalBytes - used, large);
    for (int i = 0; i < large; ++i)
        sizes.push_back(rest / large + (i == 0 ? rest % large : 0));
    return sizes;
}

int Generate(const QString& folder, const QString& uniqueId, qint64 totalBytes, int count, bool uniform)
{
    // A fixed seed makes the same arguments produce the same bytes, and so the same manifest hash,
    // on every run.
    std::mt19937_64 random(20261213);
    // In uniform mode the remainder of the division is dropped: 10 bytes over 3 files gives 3
    // bytes each. totalSize in the manifest records the 9 bytes actually written.
    const std::vector<qint64> sizes = uniform ? std::vector<qint64>(static_cast<std::size_t>(count), totalBytes / count)
                                              : MixedSizes(totalBytes, count, random);
    const QString cdn = folder + "/cdn/" + uniqueId;
    QJsonObject directories;
    QJsonArray rootFiles;
    std::vector<quint64> block(1 << 17); // 1 MiB
    qint64 total = 0;
    std::vector<std::pair<QString, QJsonArray>> folders;
    for (int d = 0; d < 8; ++d)
        folders.emplace_back(QStringLiteral("Data%1").arg(d), QJsonArray());

    for (int i = 0; i < count; ++i) {
        // Files are dealt round-robin into the eight folders, e.g. file 10 goes to
        // Data2/file0010.pak.
        auto& [dirName, files] = folders[static_cast<std::size_t>(i % 8)];
        const QString relative = QStringLiteral("%1/file%2.pak").arg(dirName).arg(i, 4, 10, QLatin1Char('0'));
        const QString path = cdn + '/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        D7XL::FileHashXxh3::State* state = D7XL::FileHashXxh3::NewState();
        qint64 left = sizes[static_cast<std::size_t>(i)];
        while (left > 0) {
            // The block is refilled for every chunk, so no chunk repeats another.
            for (quint64& word : block)
                word = random();
            // The last chunk may be partial, and the hash is fed exactly the bytes that were
            // written.
            const qint64 chunk = std::min<qint64>(left, static_cast<qint64>(block.size() * sizeof(quint64)));
            out.write(reinterpret_cast<const char*>(block.data()), chunk);
            D7XL::FileHashXxh3::Update(state, block.data(), static_cast<std::size_t>(chunk));
            left -= chunk;
        }
        QJsonObject entry;
        entry.insert("name", QFileInfo(relative).fileName());
        entry.insert("path", relative);
        entry.insert("size", sizes[static_cast<std::size_t>(i)]);
        // The digest is taken before the state is freed just below.
        entry.insert("checksum", D7XL::FileHashXxh3::ToHex(D7XL::FileHashXxh3::Digest(state)));
        entry.insert("cdnUri", uniqueId + '/' + relative);
        D7XL::FileHashXxh3::FreeState(state);
        files.append(entry);
        total += sizes[static_cast<std::size_t>(i)];
    }

    QJsonArray subdirectories;
    for (const auto& [dirName, files] : folders) {
        QJsonObject directory;
        directory.insert("name", dirName);
        directory.insert("path", dirName);
        directory.insert("files", files);
        directory.insert("subdirectories", QJsonArray());
        subdirectories.append(directory);
    }
    QJsonObject structure;
    structure.insert("name", "root");
    structure.insert("path", "");
    // rootFiles stays empty; every file lives in one of the eight folders.
    structure.insert("files", rootFiles);
    structure.insert("subdirectories", subdirectories);
    QJsonObject manifest;
    manifest.insert("gameIndex", 1);
    manifest.insert("appId", "bench");
    manifest.insert("version", "1.0.0");
    manifest.insert("totalFiles", count);
    manifest.insert("totalSize", total);
    manifest.insert("hashType", "xxh3");
    // File 0 always lands in Data0, so for any positive count the run file named here exists.
    manifest.insert("runFile", "Data0/file0000.pak");
    manifest.insert("structure", structure);
    const QString manifestPath = folder + '/' + uniqueId + ".1.manifest";
    QFile out(manifestPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write(QJsonDocument(manifest).toJson(QJsonDocument::Compact));
    out.close();
    // The hash of the manifest as written to disk is the value the download command expects as
    // <hash>.
    std::printf("%s\n", qPrintable(D7XL::FileHashXxh3::HashFile(manifestPath)));
    return 0;
}

int Download(const QString& manifest, const QString& hash, const QString& cdnRoot, const QString& library,
             const QString& uniqueId)
{
    // Global HTTP initialisation runs before any engine is built, and the engine's log goes under
    // the library folder.
    D7XHttpPolicy::GlobalInit();
    D7XFileLog::GetInstance()->SetLogFilePath((library + "/d7x-fetch-log.txt").toStdString());
    nsTagD7XDownloadMgr::stTag_GameInstallInfo record;
    record.cdnUrlRoot = cdnRoot.toStdString();
    record.uniqueID = uniqueId.toStdString();
    record.installPath = (library + "/Common/" + uniqueId).toStdString();
    record.downloadPath = (library + "/Downloads/" + uniqueId).toStdString();
    record.stateFilePath = (library + "/Downloads/" + uniqueId + ".patch.cache").toStdString();
    record.manifestNumber = std::to_string(1);
    record.manifestHash = hash.toStdString();
    record.manifestPath = manifest.toStdString();
    // The display name is stored Base64-encoded.
    record.displayName = QByteArrayLiteral("bench").toBase64().toStdString();

    QElapsedTimer timer;
    timer.start();
    D7XL::D7XAppDownloader engine(record);
    // D7X_FETCH_THREADS: how many transfer threads, for comparing counts (the
    // engine's own choice when unset).
    if (const QByteArray threads = qgetenv("D7X_FETCH_THREADS"); !threads.isEmpty()) {
        D7XL::D7XAppDownloader::Tuning tuning = D7XL::D7XAppDownloader::DefaultTuning();
        // Text that is not a number becomes 0 and is passed on as it is.
        tuning.transferThreads = threads.toInt();
        engine.SetTuning(tuning);
    }
    const bool accepted = engine.Start();
    // The measured time covers building the engine and its Start call.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    // The peak resident size covers the whole process so far, not only the download.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f accepted=%d state=%s peak_rss_kib=%ld\n", seconds, accepted ? 1 : 0,
                D7XL::DownloadStateName(engine.State()), usage.ru_maxrss);
    // Exit codes: 0 when the download was accepted and finished in the Done state, 2 otherwise.
    // Generate returns 1 when it cannot write, and a bad command line returns 64.
    return accepted && engine.State() == D7XL::DownloadState::Done ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == "free-port") {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes when the process returns, so
        // another process may take the port before the benchmark uses it.
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 1;
        std::printf("%d\n", probe.serverPort());
        return 0;
    }
    // The seventh argument is accepted only as "uniform", and its presence turns uniform mode on.
    // Sizes and counts that do not parse become 0.
    if ((args.size() == 6 || (args.size() == 7 && args[6] == "uniform")) && args[1] == "generate")
        return Generate(args[2], args[3], args[4].toLongLong(), args[5].toInt(), args.size() == 7);
    if (args.size() == 7 && args[1] == "download")
        return Download(args[2], args[3], args[4], args[5], args[6]);
    std::fprintf(stderr,
                 "usage: d7x-fetch generate <folder> <uniqueID> <total-bytes> <file-count> [uniform]\n"
                 "       d7x-fetch download <manifest> <hash> <cdn-root-url> <library-folder> <uniqueID>\n"
                 "       d7x-fetch free-port\n");
    // 64 is the conventional sysexits code for a usage error.
    return 64;
}
