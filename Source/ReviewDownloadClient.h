#pragma once

#include "Source/D7XPlatformApi.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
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

    // One answer of a launcher-API download endpoint, streamed into a file
    // beside the target that replaces it only when the whole answer arrived and
    // is a file, not an error: an interrupted or refused answer never leaves a
    // cut or foreign file where a program expects its own. The launcher's review
    // builds and the updater's review machines both download through here.
    struct FileRequest
    {
        QString address; // the endpoint with the file's path
        D7XPlatformApi::HeaderMap headers;
        D7XPlatformApi::ContinuePredicate canContinue;
        D7XPlatformApi::ProgressCallback onProgress;
        // An answer longer than this (when not negative) fails as soon as it passes it.
        qint64 maxBytes = -1;
        // Whether an answer small enough to be an error envelope is the file;
        // larger answers always are.
        std::function<bool(const QByteArray& answer)> isFile = [](const QByteArray& answer) {
            return ParseAnswer(answer).ok;
        };
        // An error status carries an error page, never the file.
        bool successStatusOnly = true;
        // Text files end at their first NUL byte.
        bool textOnly = false;
        // A target that already holds as many bytes as the answer is kept as it is.
        bool keepSameSize = false;
    };
    enum class FileOutcome { Written, KeptExisting, TransferFailed, ErrorStatus, Refused, TooLarge, FileFailed };
    struct FileResult
    {
        FileOutcome outcome = FileOutcome::FileFailed;
        QString error;       // the transfer's error text
        long status = 0;
        QByteArray answer;   // the whole answer when it was small enough to be judged
        qint64 received = 0; // bytes of the answer
        qint64 existingSize = -1; // the target's size before, when there was one
        bool Ok() const { return outcome == FileOutcome::Written || outcome == FileOutcome::KeptExisting; }
    };
    // `filePath` is a place on disk or a drive-letter path.
    static FileResult DownloadFile(const FileRequest& request, const QString& filePath);

    // Fetches `path` below the launcher API's "/api/game/download" into
    // `filePath` with the page's access token.
    static bool Download(const QString& path, const QString& filePath,
                         const D7XPlatformApi::ContinuePredicate& canContinue = {},
                         const D7XPlatformApi::ProgressCallback& onProgress = {}, qint64 maxBytes = -1);

    // The manifest hook of the manifest download: no value when no review
    // download is set up, otherwise whether the manifest arrived (within
    // the manifest limit).
    static std::optional<bool> DownloadManifestHook(const std::wstring& manifestUrl, const std::wstring& filePath,
                                                    const D7XPlatformApi::ContinuePredicate& canContinue = {});

    // "/" + the part of `url` from the last occurrence of `key` (the whole url
    // when it does not occur), blanks written "%20".
    static QString MakeReviewPath(const QString& url, const QString& key);
    static D7XPlatformApi::HeaderMap MakeHeaders(const QString& accessToken);
    // A body that is a JSON error envelope is refused; anything else is a file.
    static AnswerCheck ParseAnswer(const QByteArray& body);
};
