// Requests about the game library, downloads, drives and uninstalls.
#include "Source/Widget/D7XLauncherWgRequests.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XSecretMask.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XUtilsMachine.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/ReviewDownloadClient.h"
#include "Source/Widget/D7XLauncherWgJson.h"
#include "Source/Widget/D7XPageValueRules.h"

#include <QUrl>

#include <algorithm>

using namespace D7XLauncherWgJson;

namespace {

QJsonObject DownloadInfoObject(const nsTagD7XLauncherWg::stTag_DownloadInfo& info)
{
    return QJsonObject{{QStringLiteral("DownloadNowByte"), Fixed(info.nowByte, 0)},
                       {QStringLiteral("DownloadTotalByte"), Fixed(info.totalByte, 0)},
                       {QStringLiteral("Percent"), Fixed(info.percent, 3)},
                       {QStringLiteral("SpeedBytePerSec"), Fixed(info.speedBytePerSec, 3)},
                       {QStringLiteral("ElapsedSec"), Fixed(info.elapsedSec, 3)},
                       {QStringLiteral("EstimatedSec"), Fixed(info.estimatedSec, 3)},
                       {QStringLiteral("RemainSec"), Fixed(info.remainSec, 3)},
                       {QStringLiteral("NowFileCount"), QString::number(info.nowFileCount)},
                       {QStringLiteral("TotalFileCount"), QString::number(info.totalFileCount)}};
}

// Why a download request from the page is refused, or empty. Addresses and the
// game id become requests, folder names and registry keys: only the CDN's own
// https names and the one id rule are accepted.
QString DownloadRefusal(const QString& manifestUrl, const QString& cdnUrlRoot)
{
    const D7XServerEndpoints& endpoints = D7XServerEndpoints::Current();
    if (!endpoints.IsCdnAddress(QUrl(manifestUrl, QUrl::StrictMode)))
        return QStringLiteral("the manifest address is not on the CDN");
    if (!endpoints.IsCdnAddress(QUrl(cdnUrlRoot, QUrl::StrictMode)))
        return QStringLiteral("the CDN root is not on the CDN");
    if (D7XIdValidation::GameIdFromManifestAddress(manifestUrl).isEmpty())
        return QStringLiteral("the manifest address names no valid game id");
    return {};
}

} // namespace

// Builds one object per game the library manager returns. IsRunning comes from the process
// tracker, and IsUninstalling from comparing the game's uniqueID with the uninstall manager's
// current id.
void D7XLauncherWgRequests::GetInstalledGameInfo(Context& context)
{
    // Stripping the braces puts the uninstaller's id in the form it is compared in below.
    const QString uninstalling = D7XIdValidation::StripBraces(QString::fromStdString(D7XUninstallMgr::GetInstance()->getCurrentAppId()));
    const std::string uninstallingId = uninstalling.toStdString();
    D7XL::D7XProcessTracker* tracker = D7XL::D7XProcessTracker::GetInstance();
    QJsonArray games;
    for (const auto& game : D7XLibraryMgr::GetInstance()->GetAllGames()) {
        // The emptiness test keeps a game whose uniqueID is empty from showing as uninstalling
        // while nothing is being uninstalled.
        games.append(QJsonObject{
            {QStringLiteral("AppID"), QString::fromStdString(game.uniqueID)},
            {QStringLiteral("InstallPath"), QString::fromStdString(game.installPath)},
            {QStringLiteral("ManifestNumber"), QString::fromStdString(game.manifestNumber)},
            {QStringLiteral("RunFile"), QString::fromStdString(game.runFile)},
            {QStringLiteral("IsInstalled"), game.isInstalled},
            {QStringLiteral("IsDownloading"), game.isDownloadPending},
            {QStringLiteral("IsRunning"), tracker->IsRunning(game.uniqueID, false)},
            {QStringLiteral("IsUninstalling"), !uninstallingId.empty() && uninstallingId == game.uniqueID},
        });
    }
    // The reply is one object whose "games" member holds the array, which is empty when the
    // library has no games.
    context.Data(QJsonObject{{QStringLiteral("games"), games}});
    // Every poll of the page also drives the process tracker's periodic work.
    context.widget.PostToGui([] { D7XL::D7XProcessTracker::GetInstance()->OnPolledInstallGameInfo(); });
}

// The queue is taken by value, so it can be reordered without touching the manager's copy. Each
// pending record adds two consecutive elements, an AppID object and then an InstallTarget object,
// so three pending records give six elements.
QJsonArray D7XLauncherWgRequests::PendingDownloads(std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue,
                                                  const std::string& currentId)
{
    if (!currentId.empty() && !queue.empty()) {
        const auto found = std::find_if(queue.begin(), queue.end(),
                                        [&](const auto& record) { return record.uniqueID == currentId; });
        // Rotating [begin, found+1) with found as the new first moves the current game to the
        // front and shifts the earlier records back one, keeping their order. For example, [A, B,
        // C] with current C becomes [C, A, B]. An absent or already-first current id leaves the
        // order unchanged.
        if (found != queue.end() && found != queue.begin())
            std::rotate(queue.begin(), found, found + 1);
    }
    QJsonArray pending;
    for (const auto& record : queue) {
        // The filter runs after the reordering, so a current game that is no longer pending is
        // dropped like any other record.
        if (!record.isDownloadPending)
            continue;
        pending.append(QJsonObject{{QStringLiteral("AppID"), QString::fromStdString(record.uniqueID)}});
        pending.append(QJsonObject{{QStringLiteral("InstallTarget"), QString::fromStdString(record.installPath)}});
    }
    return pending;
}

void D7XLauncherWgRequests::DownloadMgrStatus(Context& context)
{
    D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
    // While no download thread runs, the progress is not refreshed. A default-constructed info is
    // formatted instead, so the page always gets the same members.
    const bool running = manager->isGameThreadRunning();
    const QJsonObject info = DownloadInfoObject(running ? context.widget.RefreshDownloadProgress()
                                                        : nsTagD7XLauncherWg::stTag_DownloadInfo{});

    const QJsonArray pending = PendingDownloads(manager->getGameQueue(), manager->getCurrentUniqueID());
    context.Data(QJsonObject{{QStringLiteral("IsRunDownloadMgr"), running},
                             {QStringLiteral("DownloadInfo"), info},
                             {QStringLiteral("DownloadPending"), pending}});
}

// Non-object data is ignored and no reply is set. Validation comes before any side effect: a
// refused request leaves no auto-start entry, stores no token and emits no signal.
void D7XLauncherWgRequests::DownloadMgrStart(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    const int gameIndex = Integer(data, "GameIndex");
    const QString displayName = String(data, "DisplayName");
    const int manifestNumber = Integer(data, "ManifestNumber");
    const QString manifestUrl = String(data, "ManifestUrl");
    const QString manifestHash = String(data, "ManifestHash");
    const QString installDrive = String(data, "InstallDrive");
    const QString gameSize = String(data, "GameSize");
    const QString cdnUrlRoot = String(data, "CdnUrlRoot");
    const QString imgUrl = String(data, "ImgUrl");
    const QString token = String(data, "Token");
    const bool isAutoStart = Boolean(data, "IsAutoStart");

    // The first failing check decides the refusal text. The game id is checked only once both
    // addresses are on the CDN.
    const QString refusal = DownloadRefusal(manifestUrl, cdnUrlRoot);
    if (!refusal.isEmpty()) {
        // Both addresses are logged only through MaskSecrets.
        D7XLOG("Refused a download request: %s (manifest %s, CDN root %s)", qUtf8Printable(refusal),
               qUtf8Printable(D7XSecretMask::MaskSecrets(manifestUrl)),
               qUtf8Printable(D7XSecretMask::MaskSecrets(cdnUrlRoot)));
        return;
    }

    // The id registered here comes from the same manifest address that DownloadRefusal just
    // required to name a valid game id.
    if (isAutoStart)
        context.widget.AddAutoStart(D7XIdValidation::GameIdFromManifestAddress(manifestUrl));
    // The token and the game index reach the token store only; the signal below carries neither.
    // The auto-start entry and the token are recorded before the signal is emitted.
    ReviewDownloadClient::SetDownloadToken(token, manifestUrl, manifestHash, manifestNumber, gameIndex);
    emit context.widget.sig_WebMsgDownloadMgrStart(displayName, manifestNumber, manifestUrl, manifestHash,
                                                   installDrive, cdnUrlRoot, imgUrl, gameSize);
}

void D7XLauncherWgRequests::DownloadMgrStop(Context& context)
{
    emit context.widget.sig_WebMsgDownloadMgrStop();
}

void D7XLauncherWgRequests::GetDriveInfo(Context& context)
{
    // The drives come from the volume model by letter: each root is "<letter>:/"
    // and names exactly one volume, so no two mounts share a member.
    QJsonObject drives;
    // An empty root is skipped because left(1) would give an empty member name. Byte counts are
    // sent as decimal text, not JSON numbers.
    for (const auto& [root, space] : D7XUtils::GetInstallableDrives()) {
        if (root.isEmpty())
            continue;
        drives.insert(root.left(1), QJsonObject{{QStringLiteral("TotalByte"), QString::number(space.bytesTotal)},
                                                {QStringLiteral("FreeByte"), QString::number(space.bytesAvailable)}});
    }
    context.Data(QJsonObject{{QStringLiteral("drive_list"), drives}});
}

// The success reply is set before the signal is emitted. GameIndex is read and discarded, and the
// id is read from the lowercase key "appId".
void D7XLauncherWgRequests::DownloadMgrDelete(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    (void)Integer(data, "GameIndex");
    context.Success();
    emit context.widget.sig_WebMsgDownloadMgrDelete(String(data, "appId"));
}

// No object check is made here. When data is not an object, Object() yields an empty QJsonObject
// and the signal is still emitted. No reply is set.
void D7XLauncherWgRequests::PlayGame(Context& context)
{
    const QJsonObject data = context.Object();
    (void)Integer(data, "GameIndex");
    emit context.widget.sig_WebMsgPlayGame(String(data, "GameAppID"), String(data, "WebIDPToken"));
}

void D7XLauncherWgRequests::GetAutoUpdateGameList(Context& context)
{
    context.Data(QJsonArray::fromStringList(context.store.GetAutoUpdateAppIds()));
}

void D7XLauncherWgRequests::SetAutoUpdateGameList(Context& context)
{
    QStringList appIds;
    // A non-string element becomes an empty string, so list positions are kept and AcceptList
    // judges every element. Data that is not an array gives an empty list.
    for (const QJsonValue& element : context.data.toArray())
        appIds.append(element.isString() ? element.toString() : QString());
    // Success is replied whether or not the list is accepted; a refused list leaves the stored one
    // unchanged. The lambda captures accepted and store by reference, so RunOnGuiThread must run
    // it before this function returns.
    const std::optional<QStringList> accepted = D7XPageValueRules::AcceptList("SET_AUTO_UPDATE_GAME_LIST", appIds);
    D7XLauncherCacheMgr& store = context.store;
    if (accepted)
        context.widget.RunOnGuiThread([&] { store.SetAutoUpdateAppIds(*accepted); });
    context.Success();
}

// The index is read from the key "GameIdex" as spelled. Success is set before the id is checked,
// so an invalid id still gets a success reply but only a log line and no signal.
void D7XLauncherWgRequests::UninstallMgrStart(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    const int gameIndex = Integer(data, "GameIdex");
    const QString appId = String(data, "AppID");
    context.Success();
    if (!D7XIdValidation::IsValidId(appId)) {
        D7XLOG("Refused an uninstall request for a game id that is not valid");
        return;
    }
    emit context.widget.sig_WebMsgUninstallMgrStart(gameIndex, appId);
}

void D7XLauncherWgRequests::UninstallMgrStatus(Context& context)
{
    D7XUninstallMgr* uninstaller = D7XUninstallMgr::GetInstance();
    const bool running = uninstaller->isRunning();
    // The idle defaults have the same five members as the running case, so the page always
    // receives the same shape.
    QJsonObject info{{QStringLiteral("AppID"), QString()},
                     {QStringLiteral("TotalByte"), QStringLiteral("0")},
                     {QStringLiteral("Percent"), QStringLiteral("0.000")},
                     {QStringLiteral("ProcessedByte"), QStringLiteral("0")},
                     {QStringLiteral("RemainingByte"), QStringLiteral("0")}};
    if (running) {
        const D7XLauncherWg::UninstallStatus status = context.widget.CurrentUninstallStatus();
        info = QJsonObject{{QStringLiteral("AppID"), status.appId},
                           {QStringLiteral("TotalByte"), QString::number(status.totalBytes)},
                           {QStringLiteral("Percent"), Fixed(status.percent, 3)},
                           {QStringLiteral("ProcessedByte"), QString::number(status.processedBytes)},
                           {QStringLiteral("RemainingByte"), QString::number(status.remainingBytes)}};
    }
    QJsonArray pending;
    // Queue keys are shown without braces and with surrounding whitespace trimmed.
    for (const QString& key : uninstaller->getPendingQueue())
        pending.append(QJsonObject{{QStringLiteral("AppID"), D7XIdValidation::StripBraces(key).trimmed()}});
    context.Data(QJsonObject{{QStringLiteral("IsRunUninstallMgr"), running},
                             {QStringLiteral("UninstallInfo"), info},
                             {QStringLiteral("UninstallPending"), pending}});
}
