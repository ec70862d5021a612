#pragma once

#include "Source/D7XPlatformApi.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// Review builds of a game are not on the CDN: the launcher API hands them out
// file by file to whoever shows the access token the launcher page passed with
// the download request. This client keeps that token context and makes the
// authorised requests for the manifest download and the download engine.
class ReviewDownloadClient
{
public:
    struct DownloadToken
    {
        QString appId;       // third-last "/" part of the manifest address
        QString accessToken; // the page's token
        bool enabled = false;
        std::int32_t gameIndex = 0;
    };

    struct AnswerCheck
    {
        QJsonObject data;
        bool ok = false;
    };

    // Stores the context of a download the page starts; an empty token clears it.
    // Always false (the page host does not look at the result).
    static bool SetDownloadToken(const QString& accessToken, const QString& manifestUrl, const QString& manifestHash,
                                 std::int32_t manifestNumber, std::int32_t gameIndex);
    // A copy of the process-wide context.
    static DownloadToken Token();

    // Fetches `path` below the launcher API's "/api/game/download" into
    // `filePath` (a place on disk or a drive-letter path). The answer streams
    // into a temporary file beside the target, which replaces the target only
    // when the whole answer arrived and is a file, not an error.
    // An answer longer than `maxBytes` (when not negative) fails as soon as it
    // passes that size.
    static bool Download(const QString& path, const QString& filePath,
                         const D7XPlatformApi::ContinuePredicate& canContinue = {},
                         const D7XPlatformApi::ProgressCallback& onProgress = {}, qint64 maxBytes = -1);

    // The manifest hook of the manifest download: no value when no review
    // download is set up, otherwise whether the manifest arrived.
    static std::optional<bool> DownloadManifestHook(const std::wstring& manifestUrl, const std::wstring& filePath,
                                                    const D7XPlatformApi::ContinuePredicate& canContinue = {});

    // "/" + the part of `url` from the last occurrence of `key` (the whole url
    // when it does not occur), blanks written "%20".
    static QString MakeReviewPath(const QString& url, const QString& key);
    static D7XPlatformApi::HeaderMap MakeHeaders(const QString& accessToken);
    // A body that is a JSON error envelope is refused; anything else is a file.
    static AnswerCheck ParseAnswer(const QByteArray& body);
};
