#pragma once

#include "Source/Manager/D7XGameInstallInfo.h"
#include "Source/Widget/D7XLauncherWg.h"

#include <QJsonArray>
#include <QJsonObject>

#include <string>
#include <vector>

class D7XLauncherCacheMgr;

// The page's requests, one function each, grouped by area:
// D7XLauncherWgQueryAccount.cpp (sign-in, players, settings, exit),
// D7XLauncherWgQueryGames.cpp (library, downloads, uninstalls),
// D7XLauncherWgQueryServices.cpp (community, notices, launcher services).
// The frame (D7XLauncherWgQuery.cpp) parses the envelope, applies the
// sign-in gate and picks the function by the request's type.
struct D7XLauncherWgRequests
{
    using Reply = nsTagD7XLauncherWg::stTag_WebResponse;

    struct Context
    {
        D7XLauncherWg& widget;
        const QJsonValue& data; // the envelope's "data", undefined when absent
        Reply& reply;
        D7XLauncherCacheMgr& store;

        bool HasObject() const { return data.isObject(); }
        QJsonObject Object() const { return data.toObject(); }
        void Success() { reply.form = Reply::Form::Success; }
        void Data(const QJsonValue& value)
        {
            reply.form = Reply::Form::Data;
            reply.data = value;
        }
    };

    // How the sign-in gate treats a request while nobody is signed in.
    enum class Gate {
        LoggedOutReply, // the logged-out reply, nothing else
        WebReady,       // its signal and scan, then the logged-out reply
        SuccessReply,   // the plain success reply, nothing else
        None,           // runs as when signed in
    };

    using Handler = void (*)(Context&);
    struct Entry
    {
        const char* type;
        Gate gate;
        Handler handler;
    };
    // The 40 requests, in the order their types are compared.
    static const Entry kTable[];
    static const int kTableSize;

    // Sign-in, players, settings, exit.
    static void WebReady(Context& context);
    static void WebReadySignedOut(Context& context);
    // What both forms of WEB_READY do; the launcher-ready notice only signed in.
    static void TakeWebReady(Context& context, bool signedIn);
    static void GetLauncherInfo(Context& context);
    static void GetZarnAuthCode(Context& context);
    static void GetZarnAuthInfo(Context& context);
    static void AutoLoginSetupChanged(Context& context);
    static void GetLocalUsersInfo(Context& context);
    static void SetLocalUsersInfo(Context& context);
    static void DeleteLocalUsersInfo(Context& context);
    static void Logout(Context& context);
    static void LogoutWithoutSave(Context& context);
    static void SwitchAccount(Context& context);
    static void GetIdpAccessToken(Context& context);
    static void GetGeneralSettings(Context& context);
    static void SetGeneralSettings(Context& context);
    static void LauncherExitReady(Context& context);

    // Library, downloads, uninstalls.
    static void GetInstalledGameInfo(Context& context);
    static void DownloadMgrStatus(Context& context);
    static void DownloadMgrStart(Context& context);
    static void DownloadMgrStop(Context& context);
    static void GetDriveInfo(Context& context);
    static void DownloadMgrDelete(Context& context);
    static void PlayGame(Context& context);
    static void GetAutoUpdateGameList(Context& context);
    static void SetAutoUpdateGameList(Context& context);
    static void UninstallMgrStart(Context& context);
    static void UninstallMgrStatus(Context& context);

    // Community, notices, launcher services.
    static void RequestUrlOpen(Context& context);
    static void GetPromotionBanner(Context& context);
    static void GetCommunityStoreUrl(Context& context);
    static void GetCommunityNotice(Context& context);
    static void GetCommunitySnsList(Context& context);
    static void LinkCommunityStoreSsoUrl(Context& context);
    static void SystemAlarmMsg(Context& context);
    static void GetProvisionMaintenance(Context& context);
    static void SetLauncherUpdate(Context& context);
    static void GetSchemeCommand(Context& context);
    static void GetPreRegistration(Context& context);
    static void SetPreRegistration(Context& context);
    static void DelPreRegistration(Context& context);
    static void WebNetworkPending(Context& context);

    // The monitor's "DownloadPending": the game being downloaded first, the
    // others in queue order; an AppID and an InstallTarget element for each
    // pending record.
    static QJsonArray PendingDownloads(std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue,
                                       const std::string& currentId);

    // The reply text of a built reply; empty for no reply.
    static std::string Serialise(const Reply& reply);
};
