#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "Source/D7XDiskSpace.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/FileHashXxh3.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>

namespace D7XUpdater {

namespace {

std::int64_t NowMs()
{
    // Monotonic: a clock change must not make elapsed times negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Console notices go to the process's own streams, which the windowed updater does not show.
void Console(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", qUtf8Printable(text));
}

QString Native(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

bool IsSuccessStatus(long status)
{
    return status >= 200 && status <= 299;
}

} // namespace

CDNDownloader::CDNDownloader()
{
    // A write past the file-size limit must fail (EFBIG, reported as a full
    // disk) instead of ending the updater.
    std::signal(SIGXFSZ, SIG_IGN);
    D7XHttpPolicy::GlobalInit();
    m_easy = curl_easy_init();
}

CDNDownloader::~CDNDownloader()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

void CDNDownloader::resetState()
{
    m_lastTransferOk = false;
    m_lastDiskFull = false;
    m_currentFileIndex = 0;
    m_manifestFiles.clear();
    m_callback = nullptr;
    m_totalBytes = 0;
    m_doneBytes = 0;
    m_resumeOffset = 0;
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
    requiredBytes = totalSize;
    freeBytes = *available;
    return totalSize <= *available;
}

void CDNDownloader::recordDiskFull(const std::string& downloadPath)
{
    requiredBytes = m_totalBytes;
    freeBytes = D7XDiskSpace::BytesAvailable(Native(downloadPath)).value_or(0);
}

QJsonDocument CDNDownloader::readJsonFile(const std::wstring& path)
{
    const QString name = QString::fromStdWString(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        D7XLOG("file open fail: %s", qUtf8Printable(name));
        D7XLOG("error: %s", qUtf8Printable(file.errorString()));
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

std::size_t CDNDownloader::writeToStream(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* downloader = static_cast<CDNDownloader*>(self);
    const auto length = static_cast<qint64>(size * count);
    errno = 0;
    if (downloader->m_file->write(data, length) == length)
        return size * count;
    // A short write ends the transfer; a full disk must not be retried.
    downloader->m_writeErrno = errno;
    return 0;
}

void CDNDownloader::reportProgress(bool manifestStage, std::int64_t total, std::int64_t now)
{
    if (!m_callback)
        return;
    const std::int64_t nowMs = NowMs();
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = manifestStage;
    info.result = NONE;
    nsTagD7XDownloadMgr::FillProgress(info, now, total, nowMs - m_transferStartMs, m_doneBytes + m_resumeOffset + now,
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

int CDNDownloader::xferInfoCallback(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t, std::int64_t)
{
    auto* downloader = static_cast<CDNDownloader*>(self);
    if (!downloader || !downloader->m_isRunDownload)
        return 1;
    if (dlTotal > 0)
        downloader->reportProgress(false, dlTotal, dlNow);
    return 0;
}

int CDNDownloader::manifestXferInfoCallback(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t,
                                            std::int64_t)
{
    auto* downloader = static_cast<CDNDownloader*>(self);
    if (!downloader)
        return 1;
    if (dlTotal > 0)
        downloader->reportProgress(true, dlTotal, dlNow);
    return 0;
}

bool CDNDownloader::downloadFile(const QString& url, const QString& path, bool packageFile)
{
    m_lastTransferOk = false;
    m_lastDiskFull = false;
    m_resumeOffset = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !m_easy)
        return false;
    const QByteArray address = url.toUtf8();

    // The announced length decides whether what is on disk is kept, continued
    // or replaced.
    curl_easy_reset(m_easy);
    CURLcode code = D7XHttpPolicy::Apply(m_easy);
    auto set = [this, &code](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(m_easy, option, value);
    };
    set(CURLOPT_URL, address.constData());
    set(CURLOPT_NOBODY, 1L);
    set(CURLOPT_HEADER, 0L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    curl_off_t announced = 0;
    if (code == CURLE_OK && curl_easy_perform(m_easy) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (IsSuccessStatus(status))
            curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    }

    QFile file(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    const QFileInfo existing(path);
    if (existing.exists()) {
        if (existing.size() == announced) {
            Console(stdout, QStringLiteral("[정보] 파일 이미 다운로드 완료됨: ") + path);
            m_lastTransferOk = true;
            return true;
        }
        if (announced > 0 && existing.size() < announced) {
            m_resumeOffset = existing.size();
            mode |= QIODevice::Append;
            Console(stdout, QStringLiteral("[Info] Continue Dowload Start: %1 Byte from").arg(m_resumeOffset));
        } else {
            mode |= QIODevice::Truncate;
            Console(stdout, QStringLiteral("[Warnning] Local File Size Error-> New Downlaod"));
        }
    }
    if (!file.open(mode)) {
        Console(stderr, QStringLiteral("파일 열기 실패: ") + path);
        m_resumeOffset = 0;
        return false;
    }

    curl_easy_reset(m_easy);
    code = D7XHttpPolicy::Apply(m_easy);
    set(CURLOPT_URL, address.constData());
    set(CURLOPT_WRITEFUNCTION, &CDNDownloader::writeToStream);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_XFERINFOFUNCTION, packageFile ? &CDNDownloader::xferInfoCallback : &CDNDownloader::manifestXferInfoCallback);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    if (m_resumeOffset > 0)
        set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_resumeOffset));
    m_file = &file;
    m_writeErrno = 0;
    m_transferStartMs = NowMs();
    if (code == CURLE_OK)
        code = curl_easy_perform(m_easy);
    m_file = nullptr;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not the file; and a whole body appended to a partial
    // file (a server that ignored the range) would corrupt it.
    const bool wrongAnswer = code == CURLE_OK && (!IsSuccessStatus(status) || (m_resumeOffset > 0 && status != 206));
    file.close();
    if (code != CURLE_OK || wrongAnswer || file.error() != QFileDevice::NoError) {
        m_lastDiskFull = code == CURLE_WRITE_ERROR && D7XDiskSpace::IsNoSpaceError(m_writeErrno);
        Console(stderr, QStringLiteral("다운로드 실패: ")
                            + (wrongAnswer ? QStringLiteral("HTTP %1").arg(status) : QString::fromUtf8(curl_easy_strerror(code))));
        if (wrongAnswer)
            QFile::remove(path);
        m_resumeOffset = 0;
        return false;
    }
    Console(stdout, QStringLiteral("다운로드 완료: ") + path);
    m_lastTransferOk = true;
    m_resumeOffset = 0;
    return true;
}

CDNDownloader::Hook CDNDownloader::reviewHook(const QString& url, const std::string& manifestNumber, bool binary) const
{
    const ReviewIpInfoProvider provider = m_reviewInfo;
    return [provider, url, manifestNumber, binary](const std::wstring& path) -> std::optional<bool> {
        if (!provider)
            return std::nullopt;
        const ReviewIpInfo info = provider();
        if (!info.isInReviewIp)
            return std::nullopt;
        const QString key = Native(manifestNumber) + QLatin1Char('/');
        const qsizetype at = url.lastIndexOf(key);
        const QString reviewPath = QLatin1Char('/') + (at < 0 ? url : url.mid(at));
        return ReviewDownloadFile(ServerModeInstance(), info.privateIp, reviewPath, QString::fromStdWString(path), binary);
    };
}

bool CDNDownloader::downloadFileWithCallback(const QString& url, const QString& path, const std::string& hash,
                                             const Hook& hook)
{
    std::optional<bool> handled;
    if (hook)
        handled = hook(path.toStdWString());
    if (handled) {
        m_lastTransferOk = *handled;
    } else {
        downloadFile(url, path, false);
        D7XLOG("down load thread finish %s", qUtf8Printable(url));
    }
    return m_lastTransferOk && createHashXXH3_64(path.toStdWString()) == Native(hash);
}

bool CDNDownloader::DownLoadManifestFile(const std::string& url, const std::string& hash, int manifestNumber,
                                         Callback callback, std::wstring& path)
{
    resetState();
    m_callback = std::move(callback);
    m_manifestHash = hash;
    const QString target = QString::fromStdWString(path);
    if (QFileInfo::exists(target)) {
        if (createHashXXH3_64(path) == Native(hash))
            return true;
        QFile::remove(target);
    }
    const QString address = D7XL::ManifestModel::Detail::MakeFileUrl(Native(url), QString());
    const Hook hook = reviewHook(Native(url), std::to_string(manifestNumber), false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (downloadFileWithCallback(address, target, hash, hook))
            return true;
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
    m_currentFileIndex = index == m_manifestFiles.end() ? 0 : index->second;
    saveNowDownloadState(stateFilePath, manifestNumber, uniqueID);

    auto credit = [this, &file] {
        m_doneBytes += file.size;
        reportFileCompleted();
        return ItemResult::Done;
    };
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
    const Hook hook = reviewHook(file.url, manifestNumber, true);
    std::optional<bool> handled;
    if (hook)
        handled = hook(file.tempPath.toStdWString());
    if (handled)
        m_lastTransferOk = *handled;
    else
        downloadFile(file.url, file.tempPath, true);
    D7XLOG("down load thread finish %s", qUtf8Printable(file.url));
    if (m_lastDiskFull)
        return ItemResult::DiskFull;
    if (m_lastTransferOk && D7XL::FileHashXxh3::IsWhole(file.tempPath, file.size, file.checksum))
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
    if (static_cast<std::size_t>(manifest.fileCount) != manifest.files.size()) {
        D7XLOG("DownloadResultCode::MANIFEST_JSON_OBJ_ERROR");
        return MANIFEST_JSON_OBJ_ERROR;
    }
    const QString prefixText = QString::fromStdWString(prefix);
    for (const auto& directory : manifest.directories) {
        for (std::uint32_t i = 0; i < directory.fileCount; ++i) {
            const QString relative = manifest.RelativePath(directory.firstFile + i);
            m_manifestFiles.emplace(prefixText.isEmpty() ? relative : prefixText + QLatin1Char('/') + relative,
                                    m_currentFileIndex++);
        }
    }
    if (m_manifestFiles.empty()) {
        D7XLOG("DownloadResultCode::MANIFEST_JSON_OBJ_ERROR : manifest has no file entry - %s", manifestPath.c_str());
        return MANIFEST_JSON_OBJ_ERROR;
    }

    removeNotExistFiles(downloadPath, false);
    loadNowDownloadState(stateFilePath);

    const std::int64_t totalSize = manifest.totalSize;
    if (!isDiskSpaceEnough(totalSize, downloadPath)) {
        D7XLOG("not enough disk space");
        return DISK_SPACE_NOT_ENOUGH;
    }
    m_totalBytes = totalSize;
    m_runFile = manifest.runFile.toStdString();
    m_version = manifest.version.toStdString();
    m_gameIndex = manifest.gameIndex;

    for (std::size_t d = 0; d < manifest.directories.size(); ++d) {
        const auto& directory = manifest.directories[d];
        for (std::uint32_t i = 0; i < directory.fileCount; ++i) {
            const DownloadFile file = manifest.File(directory.firstFile + i);
            if (!m_isRunDownload) {
                D7XLOG("DownloadResultCode::WORK_THREAD_PAUSE");
                return WORK_THREAD_PAUSE;
            }
            ItemResult result = ItemResult::Failed;
            for (int attempt = 0; attempt < 2 && result == ItemResult::Failed; ++attempt) {
                result = parseFileSystemItem(file, manifestNumber, stateFilePath, uniqueID);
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
