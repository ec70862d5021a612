// The engine's review-build path: the files come from the launcher API, each
// with the page's access token, in place of the CDN transfers. The file list,
// the integrity test, the cycles and the clean-up stay the engine's.
#include "Source/D7XAppDownloader.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XParallelFor.h"
#include "Source/FileHashXxh3.h"
#include "Source/ReviewDownloadClient.h"

#include <QFile>
#include <QFileInfo>

namespace D7XL {

namespace {
// Review files in flight at once.
constexpr int kReviewTransfers = 6;
constexpr int kReviewAttempts = 3;
} // namespace

QString D7XAppDownloader::ReviewFilePath(const QString& url, const QString& uniqueID)
{
    // The id as a whole path segment: a file whose own name contains the id
    // ("img" in ".../img/7/files/img.png") must not cut the path there.
    const QString segment = QLatin1Char('/') + uniqueID + QLatin1Char('/');
    const qsizetype asSegment = uniqueID.isEmpty() ? -1 : url.lastIndexOf(segment);
    if (asSegment >= 0)
        return url.mid(asSegment);
    const qsizetype anywhere = uniqueID.isEmpty() ? -1 : url.lastIndexOf(uniqueID);
    return QLatin1Char('/') + (anywhere < 0 ? url : url.mid(anywhere));
}

D7XAppDownloader::RequestResult D7XAppDownloader::Request(const QString& url, const QString& filePath,
                                                          const QString& uniqueID,
                                                          const std::function<bool()>& canContinue,
                                                          const std::function<void(std::int64_t, std::int64_t)>& onProgress,
                                                          std::int64_t maxBytes)
{
    // The file's url is already percent-encoded by the manifest parser.
    const QString path = ReviewFilePath(url, uniqueID);
    RequestResult result;
    if (!ReviewDownloadClient::Download(path, filePath, canContinue, onProgress, maxBytes)) {
        D7XLOG("Failed to download: %s", qUtf8Printable(path));
        return result;
    }
    result.checksum = FileHashXxh3::HashFile(filePath);
    result.size = QFileInfo(filePath).size();
    result.ok = true;
    return result;
}

void D7XAppDownloader::ReviewDownload(const FileList& list)
{
    ParallelFor(list.size(), kReviewTransfers, [&](std::size_t i) { ReviewDownloadFile(list[i]); });
}

void D7XAppDownloader::ReviewDownloadFile(std::size_t index)
{
    if (m_state.load() != DownloadState::Running)
        return;
    const DownloadFile file = manifest.File(index);
    ++activeTransfers;
    struct Leave
    {
        std::atomic<std::int32_t>& count;
        ~Leave() { --count; }
    } leave{activeTransfers};

    if (QFileInfo::exists(file.tempPath)) {
        if (FileHashXxh3::IsWhole(file.tempPath, file.size, file.checksum)) {
            D7XLOG("Already downloaded: %s", qUtf8Printable(file.tempPath));
            RememberVerified(index);
            return;
        }
        D7XLOG("Remove incomplete file: %s", qUtf8Printable(file.tempPath));
        QFile::remove(file.tempPath);
    }

    const auto canContinue = [this] { return m_state.load() == DownloadState::Running; };
    for (int attempt = 0;; ++attempt) {
        // Only this attempt's own bytes: other files count at the same time.
        std::int64_t counted = 0;
        const auto onProgress = [this, &counted](std::int64_t now, std::int64_t /*total*/) {
            if (now > counted) {
                progress.AddBytes(now - counted);
                counted = now;
            }
        };
        const RequestResult result = Request(file.url, file.tempPath, uniqueID, canContinue, onProgress, file.size);
        const bool good = result.ok && result.checksum == file.checksum;
        if (good) {
            RememberVerified(index);
            progress.OnTransferDone();
            return;
        }
        progress.downloadedBytes.fetch_sub(counted);
        // Stopped by a pause or the stall watch: not finished, and no failed
        // attempt either; a restart fetches it again.
        if (m_state.load() != DownloadState::Running)
            return;
        if (attempt + 1 >= kReviewAttempts) {
            D7XLOG("Download failed: %s", qUtf8Printable(file.tempPath));
            Fail(Failure::FileDownFailed);
            AbortInternal();
            return;
        }
        D7XLOG("%s", qUtf8Printable(QStringLiteral("(%1) Retry download: %2").arg(attempt + 1).arg(file.tempPath)));
    }
}

} // namespace D7XL
