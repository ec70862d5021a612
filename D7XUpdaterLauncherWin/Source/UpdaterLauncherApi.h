#pragma once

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

// method 1 is POST with `body`; anything else GET.
LauncherApiResult LauncherApiRequest(int method, const QString& url, const QMap<QString, QString>& headers,
                                     const QString& body, QMap<QString, QString>* responseHeaders = nullptr);

bool RequestLatestLauncher(int* mode, const QString& privateIp, bool* isInReviewIp, QString* version,
                           QString* totalSize, QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot);
bool RequestReleaseNote(int* mode, const QString& version, QString* releaseNote);
// Downloads `path` below the launcher API's download endpoint into `filePath`
// (text files end at their first NUL unless `binary`). An answer longer than
// `maxBytes` (when not negative) fails.
bool ReviewDownloadFile(int* mode, const QString& privateIp, const QString& path, const QString& filePath, bool binary,
                        qint64 maxBytes = -1);

bool ParseLatestLauncherResponse(const QString& answer, bool* isInReviewIp, QString* version, QString* totalSize,
                                 QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot);
bool ParseReleaseNoteResponse(const QString& answer, QString* releaseNote);

// The language part of a locale name ("ko" for "ko_KR").
QString ReleaseNoteLanguage(const QString& localeName);
