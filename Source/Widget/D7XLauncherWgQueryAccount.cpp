// Requests about the launcher, the signed-in player, the players remembered on
// this computer, the general settings, sign-out and the exit handshake.
#include "Source/Widget/D7XLauncherWgRequests.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWgJson.h"
#include "Source/Widget/D7XPageValueRules.h"

#include <QDateTime>

using namespace D7XLauncherWgJson;

// Shared by the signed-in and signed-out paths. IsWebDebug is read only from object data, and the
// signal is emitted on the calling thread. LAUNCHER_READY is queued only when signed in and ahead
// of the running-games scan, which is queued in both cases.
void D7XLauncherWgRequests::TakeWebReady(Context& context, bool signedIn)
{
    const bool isWebDebug = context.HasObject() && Boolean(context.Object(), "IsWebDebug");
    emit context.widget.sig_TestActionMenuHidden(isWebDebug);
    D7XLauncherWg* widget = &context.widget;
    if (signedIn)
        widget->PostToGui([widget] { widget->SendLauncherReady(); });
    widget->PostToGui([widget] { widget->ScanRunningGames(); });
}

void D7XLauncherWgRequests::WebReady(Context& context)
{
    TakeWebReady(context, true);
}

// Signed out, the page setup still runs and the reply takes the logged-out form.
void D7XLauncherWgRequests::WebReadySignedOut(Context& context)
{
    TakeWebReady(context, false);
    context.reply.form = Reply::Form::LoggedOut;
}

// Copies each launcher field into the data reply. Compact writes the keys in ascending order, not
// in the order shown.
void D7XLauncherWgRequests::GetLauncherInfo(Context& context)
{
    const auto info = context.store.GetLauncherInformation();
    context.Data(QJsonObject{
        {QStringLiteral("LauncherProductMode"), info.LauncherProductMode},
        {QStringLiteral("ZarnProductMode"), info.ZarnProductMode},
        {QStringLiteral("AppID"), info.AppID},
        {QStringLiteral("AppVersion"), info.AppVersion},
        {QStringLiteral("OSMode"), info.OSMode},
        {QStringLiteral("AuthType"), info.AuthType},
        {QStringLiteral("DeviceKey"), info.DeviceKey},
        {QStringLiteral("GameLanguage"), info.GameLanguage},
        {QStringLiteral("ClientID"), info.ClientID},
        {QStringLiteral("GameIndex"), info.GameIndex},
        {QStringLiteral("DeviceID"), info.DeviceID},
        {QStringLiteral("IP"), info.IP},
        {QStringLiteral("CountryCode"), info.CountryCode},
        {QStringLiteral("TimeZoneName"), info.TimeZoneName},
        {QStringLiteral("CountryName"), info.CountryName},
        {QStringLiteral("GmtOffset"), info.GmtOffset},
        {QStringLiteral("Dst"), info.Dst},
        {QStringLiteral("AnalyticsId"), info.AnalyticsId},
        {QStringLiteral("LocalIpV4"), info.LocalIpv4},
    });
}

void D7XLauncherWgRequests::GetZarnAuthCode(Context& context)
{
    const auto player = context.store.GetAutoLoginInformation();
    context.Data(QJsonObject{{QStringLiteral("AuthServerAuthorizationCode"), player.AuthServerAuthorizationCode}});
}

void D7XLauncherWgRequests::GetZarnAuthInfo(Context& context)
{
    const auto player = context.store.GetAutoLoginInformation();
    context.Data(QJsonObject{{QStringLiteral("IdpID"), player.IdpID},
                             {QStringLiteral("IdpUserID"), player.IdpUserID},
                             {QStringLiteral("PlayerID"), player.PlayerID},
                             {QStringLiteral("UtcMS"), player.UtcMS},
                             {QStringLiteral("AutoLogin"), player.AutoLogin}});
}

// Sets no reply form itself. A PlayerID that AcceptText rejects drops the whole request. The store
// is written on the GUI thread through the blocking call, so data and playerId captured by
// reference stay alive.
void D7XLauncherWgRequests::AutoLoginSetupChanged(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    const QString playerId = String(data, "PlayerID");
    // The flag belongs to the player named with it: neither is kept alone.
    if (!D7XPageValueRules::AcceptText("AUTO_LOGIN_SETUP_CHANGED PlayerID", playerId))
        return;
    D7XLauncherCacheMgr& store = context.store;
    context.widget.RunOnGuiThread([&] {
        auto player = store.GetAutoLoginInformation();
        player.PlayerID = playerId;
        // A missing or non-boolean AutoLogin reads as false and turns auto login off.
        player.AutoLogin = Boolean(data, "AutoLogin");
        store.SetAutoLoginInformation(player, true);
    });
}

void D7XLauncherWgRequests::GetLocalUsersInfo(Context& context)
{
    QJsonArray users;
    const PlayerTokenMap players = context.store.GetJwtTokens();
    for (auto it = players.cbegin(); it != players.cend(); ++it) {
        // Tokens stay in the launcher: the page sees who is remembered, no more.
        users.append(QJsonObject{{QStringLiteral("AuthServerAuthorizationCode"), it->AuthServerAuthorizationCode},
                                 {QStringLiteral("IdpId"), it->IdpId},
                                 {QStringLiteral("IdpUserID"), it->IdpUserID},
                                 {QStringLiteral("PlayerID"), it.key()},
                                 {QStringLiteral("UtcMS"), it->UtcMS},
                                 {QStringLiteral("isInitialized"), it->isInitialized},
                                 {QStringLiteral("isSaved"), it->isSaved}});
    }
    context.Data(QJsonObject{{QStringLiteral("users"), users}});
}

// Success is answered before any check, so the page hears success even when nothing is saved. The
// entry is updated only when the named player is the signed-in one and already has an entry. It
// then copies the current tokens in, stamps UtcMS with the current milliseconds since the epoch,
// and turns auto login on.
void D7XLauncherWgRequests::SetLocalUsersInfo(Context& context)
{
    context.Success();
    if (!context.HasObject())
        return;
    const QString playerId = String(context.Object(), "PlayerID");
    D7XLauncherCacheMgr& store = context.store;
    context.widget.RunOnGuiThread([&] {
        auto player = store.GetAutoLoginInformation();
        PlayerTokenMap players = store.GetJwtTokens();
        if (playerId != player.PlayerID || !players.contains(playerId))
            return;
        auto& entry = players[playerId];
        entry.AccessToken = player.AccessToken;
        entry.RefreshToken = player.RefreshToken;
        entry.AuthServerAuthorizationCode = player.AuthServerAuthorizationCode;
        entry.IdpId = player.IdpID;
        entry.IdpUserID = player.IdpUserID;
        entry.UtcMS = QString::number(QDateTime::currentMSecsSinceEpoch());
        entry.isInitialized = true;
        entry.isSaved = true;
        store.SetJwtTokens(players);
        player.AutoLogin = true;
        store.SetAutoLoginInformation(player, true);
    });
}

// Expects an array of objects and answers success even when it gets none. Each known PlayerID
// stays in the map, marked unsaved and uninitialised with UtcMS "0". Unknown, empty and non-object
// elements are skipped, and a repeated id is just marked again.
void D7XLauncherWgRequests::DeleteLocalUsersInfo(Context& context)
{
    context.Success();
    if (!context.data.isArray())
        return;
    const QJsonArray elements = context.data.toArray();
    D7XLauncherCacheMgr& store = context.store;
    context.widget.RunOnGuiThread([&] {
        auto player = store.GetAutoLoginInformation();
        PlayerTokenMap players = store.GetJwtTokens();
        bool signedInForgotten = false;
        for (const QJsonValue& element : elements) {
            if (!element.isObject())
                continue;
            const QString playerId = String(element.toObject(), "PlayerID");
            if (playerId.isEmpty() || !players.contains(playerId))
                continue;
            auto& entry = players[playerId];
            entry.isInitialized = false;
            entry.isSaved = false;
            entry.UtcMS = QStringLiteral("0");
            if (playerId == player.PlayerID)
                signedInForgotten = true;
        }
        // The tokens are written back even when no element matched.
        store.SetJwtTokens(players);
        // Forgetting the signed-in player also turns auto login off.
        if (signedInForgotten) {
            player.AutoLogin = false;
            store.SetAutoLoginInformation(player, true);
        }
    });
}

// Both sign-outs answer success first. Logout passes true to sig_WebMsgLogout and
// LogoutWithoutSave passes false.
void D7XLauncherWgRequests::Logout(Context& context)
{
    context.Success();
    emit context.widget.sig_WebMsgLogout(true);
}

void D7XLauncherWgRequests::LogoutWithoutSave(Context& context)
{
    context.Success();
    emit context.widget.sig_WebMsgLogout(false);
}

// Sets no reply form. A missing PlayerID is emitted as an empty string.
void D7XLauncherWgRequests::SwitchAccount(Context& context)
{
    if (!context.HasObject())
        return;
    emit context.widget.sig_WebMsgSwitchPlayerID(String(context.Object(), "PlayerID"));
}

// Sends the exclusive access token under the key "IdpAcessToken".
void D7XLauncherWgRequests::GetIdpAccessToken(Context& context)
{
    const auto player = context.store.GetAutoLoginInformation();
    context.Data(QJsonObject{{QStringLiteral("IdpID"), player.IdpID},
                             {QStringLiteral("IdpAcessToken"), player.ExclusiveAccessToken}});
}

void D7XLauncherWgRequests::GetGeneralSettings(Context& context)
{
    const auto setup = context.store.GetGeneralSetup();
    context.Data(QJsonObject{{QStringLiteral("lang"), setup.AppLanguage},
                             {QStringLiteral("defaultDrive"), setup.DefaultDrive},
                             {QStringLiteral("runOnStartup"), setup.RunOnStartup},
                             {QStringLiteral("installCompleteNotification"), setup.InstallCompleteNotification},
                             {QStringLiteral("updateCompleteNotification"), setup.UpdateCompleteNotification},
                             {QStringLiteral("maintenanceCompleteNotification"),
                              setup.MaintenanceCompleteNotification}});
}

// Non-object data gets no reply. Language and drive are checked before the GUI-thread work and
// left unchanged when rejected. The four switches are always overwritten, and a missing one
// becomes false. The signal follows the store write, because RunOnGuiThread returns only after the
// write.
void D7XLauncherWgRequests::SetGeneralSettings(Context& context)
{
    if (!context.HasObject())
        return;
    context.Success();
    const QJsonObject data = context.Object();
    D7XLauncherCacheMgr& store = context.store;
    const QString language = String(data, "lang");
    const QString drive = String(data, "defaultDrive");
    const bool languageAccepted = D7XPageValueRules::AcceptLanguage("SET_GENERAL_SETTINGS lang", language);
    const bool driveAccepted = D7XPageValueRules::AcceptDriveLetter("SET_GENERAL_SETTINGS defaultDrive", drive);
    context.widget.RunOnGuiThread([&] {
        auto setup = store.GetGeneralSetup();
        if (languageAccepted)
            setup.AppLanguage = language;
        if (driveAccepted)
            setup.DefaultDrive = drive;
        setup.RunOnStartup = Boolean(data, "runOnStartup");
        setup.InstallCompleteNotification = Boolean(data, "installCompleteNotification");
        setup.UpdateCompleteNotification = Boolean(data, "updateCompleteNotification");
        setup.MaintenanceCompleteNotification = Boolean(data, "maintenanceCompleteNotification");
        store.SetGeneralSetup(setup);
    });
    emit context.widget.sig_WebMsgSetGeneralSettings();
}

// The reply is set before the signal is emitted.
void D7XLauncherWgRequests::LauncherExitReady(Context& context)
{
    context.Success();
    emit context.widget.sig_ExitReady();
}
