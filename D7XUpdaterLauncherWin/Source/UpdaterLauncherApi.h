#pragma once

#include "Source/D7XCappedBody.h"
#include "Source/ServerMode.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// The updater's client of the launcher API: plain JSON over HTTPS, through the
// project's HTTP policy (peers always verified), with the launcher's own
// transport and host table underneath.

// The process's server mode: TEST until main sets it.
int* ServerModeInstance();
// "DEV", "TEST", "SANDBOX", "REAL" compared exactly; anything else selects REAL.
void ServerModeFromName(int* mode, const QString& name);
// The launcher API host, with its port outside REAL.
QString LauncherApiHost(int* mode);
// Scheme prefix + host + path for the mode.
QString LauncherApiUrl(int* mode, const QString& path);

struct LauncherApiResult
{
    QByteArray body;
    QString error; // empty on success
};

// A file of the launcher package fetched whole into memory by the review
// download; no launcher file comes near it.
constexpr qint64 kReviewFileLimitBytes = 1024LL * 1024 * 1024;

// method 1 is POST with `body`; anything else GET. An answer larger than
// `maxAnswerBytes` fails the request.
LauncherApiResult LauncherApiRequest(int method, const QString& url, const QMap<QString, QString>& headers,
                                     const QString& body, QMap<QString, QString>* responseHeaders = nullptr,
                                     qint64 maxAnswerBytes = D7XCappedBody::kApiAnswerLimitBytes);

bool RequestLatestLauncher(int* mode, const QString& privateIp, bool* isInReviewIp, QString* version,
                           QString* totalSize, QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot);
bool RequestReleaseNote(int* mode, const QString& version, QString* releaseNote);
// Downloads `path` below the launcher API's download endpoint into `filePath`.
bool ReviewDownloadFile(int* mode, const QString& privateIp, const QString& path, const QString& filePath, bool binary);
bool WriteDownloadedBody(const QByteArray& body, const QString& filePath, bool binary);

bool ParseLatestLauncherResponse(const QString& answer, bool* isInReviewIp, QString* version, QString* totalSize,
                                 QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot);
bool ParseReleaseNoteResponse(const QString& answer, QString* releaseNote);

// The language part of a locale name ("ko" for "ko_KR").
QString ReleaseNoteLanguage(const QString& localeName);
