#pragma once

#include "Source/D7XAppDownloaderManifest.h"
#include "Source/D7XVerifiedFetch.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Brings one game's manifest from the CDN into its drive's Caches folder on the
// download manager's manifest thread. A cached copy whose XXH3-64 matches is kept
// as it is; anything else at the target is replaced by a fresh download (HEAD,
// then GET), checked against the hash, with two attempts; an answer longer than
// the manifest limit fails its attempt there. Review builds come through a hook
// that may do the transfer itself.
class CDNDownloader
{
public:
    // No value: the hook did nothing and the CDN transfer runs. A value: the hook
    // handled the file, and the value says whether it succeeded.
    using ReviewHook = std::function<std::optional<bool>(const std::wstring& url, const std::wstring& path)>;
    using ContinuePredicate = std::function<bool()>;

    // `canContinue`, when given, is asked during every transfer; false ends the
    // transfer at once, so whoever waits for this thread is not held up by a
    // slow or stalled CDN.
    explicit CDNDownloader(ContinuePredicate canContinue = {});
    CDNDownloader(const CDNDownloader&) = delete;
    CDNDownloader& operator=(const CDNDownloader&) = delete;

    // `url` is the manifest address (UTF-8), `hash` the expected XXH3-64 as 16
    // lower-case hex digits, `path` the target in the library's drive-letter
    // form ("C:/DrevixLibrary/Caches/<id>.<n>.manifest"). True when the file at
    // `path` exists and its hash equals `hash` exactly.
    bool DownLoadManifestFile(const std::string& url, const std::string& hash, std::function<void(void*)> callback,
                              std::wstring& path);

    // The hook asked before every attempt; the review-build client's by default.
    void SetReviewHook(ReviewHook hook) { m_reviewHook = std::move(hook); }
    // The most a manifest answer may put on disk (after decoding): the manifest
    // limit unless set lower (the tests do, to reach it quickly).
    void SetManifestLimit(std::int64_t bytes) { m_manifestLimitBytes = bytes; }

    // The request address of a manifest URL: the path is percent-encoded (every
    // byte but the unreserved characters and "/"), the query and fragment stay as
    // they are, so signed CDN addresses keep their signature.
    static QString RequestAddress(const QString& url);
    static void splitUrl(const QString& url, QString& domain, QString& pathAndQuery);

    // The file's XXH3-64 as 16 lower-case hex digits; empty when it cannot be read.
    static QString createHashXXH3_64(const std::wstring& path);

private:
    bool downloadManifastFileWithCallback(const std::wstring& url, const std::wstring& path,
                                          const std::string& expectedHash, const ReviewHook& hook);
    void ReportProgress(std::int64_t total, std::int64_t received);
    bool MayContinue() const { return !m_canContinue || m_canContinue(); }

    D7XVerifiedFetch m_fetch;
    ContinuePredicate m_canContinue;
    ReviewHook m_reviewHook;
    std::int64_t m_manifestLimitBytes = D7XL::ManifestModel::kManifestLimitBytes;

    std::function<void(void*)> m_progressCallback;
    std::int64_t m_bytesOfEarlierFiles = 0;
    std::int64_t m_totalBytesOfRun = 0;
    // Monotonic milliseconds: a clock change must not make elapsed times negative.
    std::int64_t m_runStartMs = 0;
    std::int64_t m_transferStartMs = 0;
};
