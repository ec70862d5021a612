/*
 * Fetches the updater's launcher package from the CDN, one blocking transfer at a time.
 * DownLoadManifestFile reuses a cached manifest whose XXH3 hash matches and otherwise fetches it
 * at most twice. DownLoadFilesByGameInfo reads and parses that manifest and builds a path-to-index
 * map. It then prunes and restores the staging state, tests the disk space, and walks every
 * directory's files through parseFileSystemItem. Each transfer goes through downloadFile, whose
 * progress, like each finished file, is turned into callback reports from the shared byte counters
 * and start times. m_isRunDownload, cleared from the GUI thread, stops the walk and aborts a
 * running package transfer.
 */
#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "Source/D7XDiskSpace.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XVerifiedFetch.h"
#include "Source/FileHashXxh3.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <csignal>
#include <chrono>

namespace D7XUpdater {

namespace {

// Only differences of this value are used (job and transfer elapsed times), so the clock's epoch
// does not matter.
std::int64_t NowMs()
{
    // Monotonic: a clock change must not make elapsed times negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Native(const std::string& utf8)
{
    // The bytes are read as UTF-8.
    return QString::fromStdString(utf8);
}

// Why a fetch failed, for the event log.
QString FailureText(const D7XVerifiedFetch::Result& result, const D7XVerifiedFetch::Request& request)
{
    // Each stage gets its own wording: open, then check, then whatever the fetch reports.
    if (result.stage == D7XVerifiedFetch::Stage::Open)
        return QStringLiteral("the file cannot be opened: ") + request.path;
    if (result.stage == D7XVerifiedFetch::Stage::Check) {
        const qint64 size = QFileInfo(request.path).size();
        // Size is tested before the checksum, and only when one was asked for. The manifest passes
        // -1, so a bad manifest is always described by its checksum.
        if (request.size >= 0 && size != request.size)
            return QStringLiteral("size mismatch: %1 bytes, expected %2").arg(size).arg(request.size);
        return QStringLiteral("checksum mismatch: %1, expected %2")
            .arg(result.checksum.isEmpty() ? QStringLiteral("(unreadable)") : result.checksum, request.checksum);
    }
    // An empty reason falls back to a fixed text, so the log line is never blank.
    const QString reason = result.Reason();
    return reason.isEmpty() ? QStringLiteral("the transfer could not be set up") : reason;
}

} // namespace

CDNDownloader::CDNDownloader()
{
    // A write past the file-size limit must fail (EFBIG, reported as a full
    // disk) instead of ending the updater.
    std::signal(SIGXFSZ, SIG_IGN);
}

CDNDownloader::~CDNDownloader() = default;

// Each job starts from zero: byte counters, the file index map, exclusions and a new job start
// time. The callback is dropped so a previous job's receiver is never called.
void CDNDownloader::resetState()
{
    m_currentFileIndex = 0;
    m_manifestFiles.clear();
    m_callback = nullptr;
    m_totalBytes = 0;
    m_doneBytes = 0;
    m_jobStartMs = NowMs();
    m_displayName.clear();
    m_cdnUrlRoot.clear();
    m_excludedFolders.clear();
}

QString CDNDownloader::createHashXXH3_64(const std::wstring& path)
{
    const QString file = QString::fromStdWString(path);
    const QString hash = D7XL::FileHashXxh3::HashFile(file);
    D7XLOG("filePath: %s", qUtf8Printable(file));
    D7XLOG("hash: %s", qUtf8Printable(hash));
    return hash;
}

bool CDNDownloader::isDiskSpaceEnough(long long totalSize, const std::string& path)
{
    // An empty path or an unknown free space counts as not enough, and requiredBytes and freeBytes
    // then keep their previous values.
    if (path.empty())
        return false;
    const std::optional<qint64> available = D7XDiskSpace::BytesAvailable(Native(path));
    if (!available) {
        D7XLOG("GetDiskFreeSpaceEx: %s", "the volume cannot be asked for its free space");
        return false;
    }
    D7XLOG("전체 다운로드 크기: %s KB, 남은 디스크 용량: %s KB",
           D7XFileLog::Utils::NumberToStringWithComma(totalSize / 1024).c_str(),
           D7XFileLog::Utils::NumberToStringWithComma(*available / 1024).c_str());
    // Stored for the window. Example: totalSize 10 GiB against 8 GiB free stores both numbers and
    // returns false.
    requiredBytes = totalSize;
    freeBytes = *available;
    return totalSize <= *available;
}

void CDNDownloader::recordDiskFull(const std::string& downloadPath)
{
    requiredBytes = m_totalBytes;
    // The need is the whole job's total, and free space that cannot be read is recorded as 0.
    freeBytes = D7XDiskSpace::BytesAvailable(Native(downloadPath)).value_or(0);
}

QJsonDocument CDNDownloader::readJsonFile(const std::wstring& path)
{
    const QString name = QString::fromStdWString(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        D7XLOG("file open fail: %s", qUtf8Printable(name));
        D7XLOG("error: %s", qUtf8Printable(file.errorString()));
        // A null document is returned on an open or parse failure; DownLoadFilesByGameInfo treats
        // null as unreadable.
        return {};
    }
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        D7XLOG("JSON parsing error: %s", qUtf8Printable(error.errorString()));
        D7XLOG("JSON parsing error offset: %d", error.offset);
        return {};
    }
    D7XLOG("JSON file read successfully: %s", qUtf8Printable(name));
    return document;
}

void CDNDownloader::reportProgress(bool manifestStage, std::int64_t total, std::int64_t now,
                                   std::int64_t resumedFrom)
{
    if (!m_callback)
        return;
    const std::int64_t nowMs = NowMs();
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = manifestStage;
    info.result = NONE;
    // Overall progress is finished files plus bytes staged before this transfer plus bytes
    // received now. Example: 1000 done, resumed from 300, 200 received gives 1500 of m_totalBytes.
    nsTagD7XDownloadMgr::FillProgress(info, now, total, nowMs - m_transferStartMs, m_doneBytes + resumedFrom + now,
                                      m_totalBytes, nowMs - m_jobStartMs);
    m_callback(&info);
}

void CDNDownloader::reportFileCompleted()
{
    if (!m_callback)
        return;
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = false;
    info.result = NONE;
    // The completed file has no transfer of its own: only the run's group is filled.
    nsTagD7XDownloadMgr::FillProgress(info, 0, 1, 0, m_doneBytes, m_totalBytes, NowMs() - m_jobStartMs);
    info.nowByte = info.totalByte = info.percent = info.elapsedSec = info.speedBytePerSec = info.estimatedSec =
        info.remainSec = 0;
    m_callback(&info);
}

D7XVerifiedFetch::Result CDNDownloader::downloadFile(const QString& url, const QString& path, const std::string& hash,
                                                     std::int64_t size, const Hook& hook, bool packageFile,
                                                     std::int64_t maxBytes)
{
    D7XVerifiedFetch::Request request;
    request.address = url;
    request.path = path;
    request.size = size;
    request.maxBytes = maxBytes;
    request.checksum = Native(hash);
    // A staged file cut short by an updater that was ended is continued.
    request.resume = true;
    request.hook = hook;
    // The progress callback marks the report as the manifest stage whenever the file is not a
    // package file.
    request.onProgress = [this, packageFile](std::int64_t total, std::int64_t received, std::int64_t resumedFrom) {
        reportProgress(!packageFile, total, received, resumedFrom);
    };
    // A stop asked for from the window ends a package transfer at once; the
    // manifest is small and runs to its end.
    if (packageFile)
        request.canContinue = [this] { return m_isRunDownload.load(); };
    // Reset per transfer, so the per-file elapsed time and speed cover only this file.
    m_transferStartMs = NowMs();
    const D7XVerifiedFetch::Result result = m_fetch.Fetch(request);
    // When the review hook fetched the file, the local-copy and stage messages do not apply and
    // are skipped.
    if (!result.hookHandled) {
        switch (result.local) {
        case D7XVerifiedFetch::Local::AlreadyWhole:
            qInfo().noquote() << (QStringLiteral("[정보] 파일 이미 다운로드 완료됨: ") + path);
            break;
        case D7XVerifiedFetch::Local::Continued:
            qInfo().noquote() << (QStringLiteral("[Info] Continue Dowload Start: %1 Byte from").arg(result.resumedFrom));
            break;
        case D7XVerifiedFetch::Local::Replaced:
            qInfo().noquote() << (QStringLiteral("[Warnning] Local File Size Error-> New Downlaod"));
            break;
        case D7XVerifiedFetch::Local::Absent:
            break;
        }
        // Open, Get and SetUp are failures; any other stage logs completion unless the copy was
        // already whole.
        if (result.stage == D7XVerifiedFetch::Stage::Open)
            qCritical().noquote() << (QStringLiteral("파일 열기 실패: ") + path);
        else if (result.stage == D7XVerifiedFetch::Stage::Get || result.stage == D7XVerifiedFetch::Stage::SetUp)
            qCritical().noquote() << (QStringLiteral("다운로드 실패: ") + result.Reason());
        else if (result.local != D7XVerifiedFetch::Local::AlreadyWhole)
            qInfo().noquote() << (QStringLiteral("다운로드 완료: ") + path);
    }
    // Why a file did not arrive goes to the event log too: the window and the
    // result code say only that it failed.
    if (!result.ok)
        D7XLOG("Error: %s: %s", qUtf8Printable(url), qUtf8Printable(FailureText(result, request)));
    // The package step always says which file it finished; the manifest step
    // only when the CDN was asked.
    if (!result.hookHandled || packageFile)
        D7XLOG("down load thread finish %s", qUtf8Printable(url));
    if (!packageFile && result.transferOk) {
        D7XLOG("filePath: %s", qUtf8Printable(path));
        D7XLOG("hash: %s", qUtf8Printable(result.checksum));
    }
    return result;
}

CDNDownloader::Hook CDNDownloader::reviewHook(const QString& url, const std::string& manifestNumber, bool binary,
                                              std::int64_t maxBytes) const
{
    // The provider is copied into the hook, which asks it anew on every call.
    const ReviewIpInfoProvider provider = m_reviewInfo;
    return [provider, url, manifestNumber, binary, maxBytes](const QString& path) -> std::optional<bool> {
        if (!provider)
            return std::nullopt;
        const ReviewIpInfo info = provider();
        // nullopt means the normal CDN fetch goes ahead.
        if (!info.isInReviewIp)
            return std::nullopt;
        const QString key = Native(manifestNumber) + QLatin1Char('/');
        const qsizetype at = url.lastIndexOf(key);
        // The review path starts at the last occurrence of the manifest number. Example: url
        // ".../root/12/data/a.pak" with number "12" gives "/12/data/a.pak"; without a match, "/"
        // and the whole url.
        const QString reviewPath = QLatin1Char('/') + (at < 0 ? url : url.mid(at));
        return ReviewDownloadFile(ServerModeInstance(), info.privateIp, reviewPath, path, binary, maxBytes);
    };
}

bool CDNDownloader::DownLoadManifestFile(const std::string& url, const std::string& hash, int manifestNumber,
                                         Callback callback, std::wstring& path)
{
    resetState();
    m_callback = std::move(callback);
    m_manifestHash = hash;
    const QString target = QString::fromStdWString(path);
    // A cached manifest with the right hash returns at once with no network use; one with the
    // wrong hash is deleted.
    if (QFileInfo::exists(target)) {
        if (createHashXXH3_64(path) == Native(hash))
            return true;
        QFile::remove(target);
    }
    const QString address = D7XL::ManifestModel::Detail::MakeFileUrl(Native(url), QString());
    // The review hook is held to kManifestLimitBytes, while the CDN fetch uses
    // m_manifestLimitBytes, which the tests can lower.
    const Hook hook = reviewHook(Native(url), std::to_string(manifestNumber), false,
                                 D7XL::ManifestModel::kManifestLimitBytes);
    // The release names no size for its manifest: an endless or compressed
    // answer must still not fill the disk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (downloadFile(address, target, hash, -1, hook, false, m_manifestLimitBytes).ok)
            return true;
        // A failed attempt's file is removed, so the second attempt starts fresh instead of
        // resuming it.
        QFile::remove(target);
    }
    D7XLOG("<경고> Manifest 파일 다운로드 실패!\n%s", url.c_str());
    return false;
}

CDNDownloader::ItemResult CDNDownloader::parseFileSystemItem(const DownloadFile& file,
                                                            const std::string& manifestNumber,
                                                            const std::string& stateFilePath,
                                                            const std::string& uniqueID)
{
    const std::optional<QString> relative = D7XL::ManifestModel::Detail::CleanRelativePath(file.path, false);
    m_currentFilePath = file.path;
    const auto index = relative ? m_manifestFiles.find(*relative) : m_manifestFiles.end();
    // A path missing from the map, or one that cannot be cleaned, records index 0.
    m_currentFileIndex = index == m_manifestFiles.end() ? 0 : index->second;
    // The state is saved before any transfer, so an interrupted run can find the file it was on.
    saveNowDownloadState(stateFilePath, manifestNumber, uniqueID);

    // Each way a file can turn out right adds its full size to the done bytes and reports one
    // finished file.
    auto credit = [this, &file] {
        m_doneBytes += file.size;
        reportFileCompleted();
        return ItemResult::Done;
    };
    // An installed copy that is already right is credited without fetching or staging anything.
    if (D7XL::FileHashXxh3::IsWhole(file.finalPath, file.size, file.checksum))
        return credit();
    const QFileInfo staged(file.tempPath);
    if (staged.exists()) {
        if (D7XL::FileHashXxh3::IsWhole(file.tempPath, file.size, file.checksum))
            return credit();
        // A copy cut short (an updater that was ended mid-transfer) is continued;
        // a whole one with the wrong bytes costs this attempt and is fetched anew.
        if (staged.size() >= file.size)
            return ItemResult::Failed;
    }
    // The review hook limits the answer to the file's own size.
    const Hook hook = reviewHook(file.url, manifestNumber, true, file.size);
    const D7XVerifiedFetch::Result fetched =
        downloadFile(file.url, file.tempPath, file.checksum.toStdString(), file.size, hook, true);
    // A full disk is kept apart from a failure so it is neither retried nor reported as a download
    // error.
    if (fetched.diskFull)
        return ItemResult::DiskFull;
    if (fetched.ok)
        return credit();
    return ItemResult::Failed;
}

DownloadResultCode CDNDownloader::DownLoadFilesByGameInfo(std::string cdnUrlRoot, std::string uniqueID,
                                                          std::string displayName, std::string installPath,
                                                          std::string manifestNumber, std::string manifestPath,
                                                          std::string downloadPath, std::string stateFilePath,
                                                          Callback callback, std::vector<std::wstring> excludedFolders,
                                                          const std::wstring& prefix)
{
    resetState();
    m_callback = std::move(callback);
    m_displayName = std::move(displayName);
    m_cdnUrlRoot = Native(cdnUrlRoot);
    m_excludedFolders = std::move(excludedFolders);

    const QJsonDocument document = readJsonFile(Native(manifestPath).toStdWString());
    // A missing, unparsable or non-object manifest stops the job before anything is touched.
    if (document.isNull() || !document.isObject()) {
        D7XLOG("DownloadResultCode::MANIFEST_READ_FAIL");
        return MANIFEST_READ_FAIL;
    }
    // The launcher's manifest model reads the entries and refuses a path that
    // is absolute, carries a drive prefix, climbs out of its root or names a
    // file twice: such a package could write anywhere.
    D7XL::ManifestModel::ManifestSource source;
    source.manifestPath = Native(manifestPath);
    source.cdnUrlRoot = m_cdnUrlRoot;
    source.installRoot = Native(installPath);
    source.stagingRoot = Native(downloadPath);
    // The prefix moves both roots one folder down. Example: prefix "Launcher" stages under
    // downloadPath/Launcher.
    if (!prefix.empty()) {
        source.installRoot += QLatin1Char('/') + QString::fromStdWString(prefix);
        source.stagingRoot += QLatin1Char('/') + QString::fromStdWString(prefix);
    }
    D7XLOG("start parseManifestFile");
    D7XL::ManifestModel::Manifest manifest;
    if (!D7XL::ManifestModel::Manifest::Parse(source, manifest)) {
        D7XLOG("DownloadResultCode::MANIFEST_JSON_OBJ_ERROR : unsafe manifest - %s", manifestPath.c_str());
        return MANIFEST_JSON_OBJ_ERROR;
    }
    // The declared file count must match the entries actually parsed.
    if (static_cast<std::size_t>(manifest.fileCount) != manifest.files.size()) {
        D7XLOG("DownloadResultCode::MANIFEST_JSON_OBJ_ERROR");
        return MANIFEST_JSON_OBJ_ERROR;
    }
    const QString prefixText = QString::fromStdWString(prefix);
    for (const auto& directory : manifest.directories) {
        for (std::uint32_t i = 0; i < directory.fileCount; ++i) {
            const QString relative = manifest.RelativePath(directory.firstFile + i);
            // Indexes count up from 0 across all directories in manifest order, and keys carry the
            // prefix when one is given. Example: "Launcher" with "bin/a.dll" gives
            // "Launcher/bin/a.dll".
            m_manifestFiles.emplace(prefixText.isEmpty() ? relative : prefixText + QLatin1Char('/') + relative,
                                    m_currentFileIndex++);
        }
    }
    if (m_manifestFiles.empty()) {
        D7XLOG("DownloadResultCode::MANIFEST_JSON_OBJ_ERROR : manifest has no file entry - %s", manifestPath.c_str());
        return MANIFEST_JSON_OBJ_ERROR;
    }

    // Staged files the manifest does not list are removed before the saved state is loaded;
    // exclusions do not apply here.
    removeNotExistFiles(downloadPath, false);
    loadNowDownloadState(stateFilePath);

    const std::int64_t totalSize = manifest.totalSize;
    // The test is against the whole package size, not just what is still missing.
    if (!isDiskSpaceEnough(totalSize, downloadPath)) {
        D7XLOG("not enough disk space");
        return DISK_SPACE_NOT_ENOUGH;
    }
    // Set only once the space test passed; recordDiskFull later reports this total as the need.
    m_totalBytes = totalSize;
    m_runFile = manifest.runFile.toStdString();
    m_version = manifest.version.toStdString();
    m_gameIndex = manifest.gameIndex;

    for (std::size_t d = 0; d < manifest.directories.size(); ++d) {
        const auto& directory = manifest.directories[d];
        for (std::uint32_t i = 0; i < directory.fileCount; ++i) {
            const DownloadFile file = manifest.File(directory.firstFile + i);
            // Checked before each file, so a stop between files returns WORK_THREAD_PAUSE.
            if (!m_isRunDownload) {
                D7XLOG("DownloadResultCode::WORK_THREAD_PAUSE");
                return WORK_THREAD_PAUSE;
            }
            ItemResult result = ItemResult::Failed;
            // At most two attempts, and only Failed is retried; Done and DiskFull end the loop.
            for (int attempt = 0; attempt < 2 && result == ItemResult::Failed; ++attempt) {
                result = parseFileSystemItem(file, manifestNumber, stateFilePath, uniqueID);
                // The staged copy is dropped after a failure, so the retry downloads from zero.
                if (result == ItemResult::Failed && QFileInfo::exists(file.tempPath))
                    QFile::remove(file.tempPath);
            }
            if (result == ItemResult::DiskFull) {
                recordDiskFull(downloadPath);
                D7XLOG("DownloadResultCode::DISK_SPACE_NOT_ENOUGH : %s", qUtf8Printable(file.path));
                return DISK_SPACE_NOT_ENOUGH;
            }
            if (result == ItemResult::Failed) {
                D7XLOG("DownloadResultCode::FILE_DOWN_FAIL");
                return FILE_DOWN_FAIL;
            }
        }
        // An empty folder of the package exists in the staging folder too.
        if (directory.fileCount == 0) {
            const QString fullPath = manifest.FullPath(directory);
            // Only directories listed after this one are checked. Example: an empty "a" followed
            // by "a/b" is skipped, while an empty "a/b" with nothing below it is created.
            const bool hasSubfolders = std::any_of(
                manifest.directories.begin() + static_cast<std::ptrdiff_t>(d) + 1, manifest.directories.end(),
                [&](const auto& other) { return manifest.FullPath(other).startsWith(fullPath + QLatin1Char('/')); });
            if (!hasSubfolders && !QDir().mkpath(fullPath)) {
                D7XLOG("DownloadResultCode::FILE_DOWN_FAIL : cannot create %s", qUtf8Printable(fullPath));
                return FILE_DOWN_FAIL;
            }
        }
    }

    // What the manifest no longer lists in the launcher folder goes when the
    // package is applied, where it is set aside with the replaced files and
    // comes back if the apply fails.
    return SUCCESS;
}

} // namespace D7XUpdater
