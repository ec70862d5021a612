// The frame of the page protocol: the request envelope, the sign-in gate, the
// order in which request types are recognised and the four reply forms.
#include "Source/Widget/D7XLauncherWgRequests.h"

#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWgJson.h"

#include <QJsonDocument>
#include <QThread>

using Requests = D7XLauncherWgRequests;
using Gate = D7XLauncherWgRequests::Gate;

// OnQuery scans this table in order and stops at the first entry whose type matches, so a repeated
// type further down is never reached. The gate decides what happens when nobody is signed in: None
// runs the handler anyway; WebReady, SuccessReply and LoggedOutReply each give their own
// signed-out answer.
const D7XLauncherWgRequests::Entry D7XLauncherWgRequests::kTable[] = {
    {"WEB_READY", Gate::WebReady, &Requests::WebReady},
    {"GET_LAUNCHER_INFO", Gate::LoggedOutReply, &Requests::GetLauncherInfo},
    {"GET_ZARN_AUTH_CODE", Gate::LoggedOutReply, &Requests::GetZarnAuthCode},
    {"GET_ZARN_AUTH_INFO", Gate::LoggedOutReply, &Requests::GetZarnAuthInfo},
    {"AUTO_LOGIN_SETUP_CHANGED", Gate::LoggedOutReply, &Requests::AutoLoginSetupChanged},
    {"GET_LOCAL_USERS_INFO", Gate::LoggedOutReply, &Requests::GetLocalUsersInfo},
    {"SET_LOCAL_USERS_INFO", Gate::LoggedOutReply, &Requests::SetLocalUsersInfo},
    {"DELETE_LOCAL_USERS_INFO", Gate::LoggedOutReply, &Requests::DeleteLocalUsersInfo},
    {"LOGOUT", Gate::SuccessReply, &Requests::Logout},
    {"LOGOUT_WITHOUT_SAVE", Gate::LoggedOutReply, &Requests::LogoutWithoutSave},
    {"SWITCH_ACCOUNT", Gate::LoggedOutReply, &Requests::SwitchAccount},
    {"REQUEST_URL_OPEN", Gate::LoggedOutReply, &Requests::RequestUrlOpen},
    {"GET_INSTALLED_GAME_INFO", Gate::LoggedOutReply, &Requests::GetInstalledGameInfo},
    {"DOWNLOAD_MGR_STATUS", Gate::LoggedOutReply, &Requests::DownloadMgrStatus},
    {"DOWNLOAD_MGR_START", Gate::LoggedOutReply, &Requests::DownloadMgrStart},
    {"DOWNLOAD_MGR_STOP", Gate::LoggedOutReply, &Requests::DownloadMgrStop},
    {"GET_PROMOTION_BANNER", Gate::LoggedOutReply, &Requests::GetPromotionBanner},
    {"GET_DRIVE_INFO", Gate::LoggedOutReply, &Requests::GetDriveInfo},
    {"DOWNLOAD_MGR_DELETE", Gate::LoggedOutReply, &Requests::DownloadMgrDelete},
    {"GET_GENERAL_SETTINGS", Gate::LoggedOutReply, &Requests::GetGeneralSettings},
    {"SET_GENERAL_SETTINGS", Gate::LoggedOutReply, &Requests::SetGeneralSettings},
    {"GET_COMMUNITY_STORE_URL", Gate::LoggedOutReply, &Requests::GetCommunityStoreUrl},
    {"GET_COMMUNITY_NOTICE", Gate::LoggedOutReply, &Requests::GetCommunityNotice},
    {"GET_COMMUNITY_SNS_LIST", Gate::LoggedOutReply, &Requests::GetCommunitySnsList},
    {"LINK_COMMUNITY_STORE_SSO_URL", Gate::LoggedOutReply, &Requests::LinkCommunityStoreSsoUrl},
    {"GET_IDP_ACCESS_TOKEN", Gate::LoggedOutReply, &Requests::GetIdpAccessToken},
    {"PLAY_GAME", Gate::LoggedOutReply, &Requests::PlayGame},
    {"GET_AUTO_UPDATE_GAME_LIST", Gate::LoggedOutReply, &Requests::GetAutoUpdateGameList},
    {"SET_AUTO_UPDATE_GAME_LIST", Gate::LoggedOutReply, &Requests::SetAutoUpdateGameList},
    {"UNINSTALL_MGR_START", Gate::LoggedOutReply, &Requests::UninstallMgrStart},
    {"UNINSTALL_MGR_STATUS", Gate::LoggedOutReply, &Requests::UninstallMgrStatus},
    {"SYSTEM_ALARM_MSG", Gate::LoggedOutReply, &Requests::SystemAlarmMsg},
    {"GET_PROVISION_MAINTENANCE", Gate::LoggedOutReply, &Requests::GetProvisionMaintenance},
    {"SET_LAUNCHER_UPDATE", Gate::LoggedOutReply, &Requests::SetLauncherUpdate},
    {"GET_SCHEME_COMMAND", Gate::LoggedOutReply, &Requests::GetSchemeCommand},
    {"GET_PRE_REGISTRATION", Gate::LoggedOutReply, &Requests::GetPreRegistration},
    {"SET_PRE_REGISTRATION", Gate::LoggedOutReply, &Requests::SetPreRegistration},
    {"DEL_PRE_REGISTRATION", Gate::LoggedOutReply, &Requests::DelPreRegistration},
    {"WEB_NETWORK_PENDING", Gate::LoggedOutReply, &Requests::WebNetworkPending},
    {"LAUNCHER_EXIT_READY", Gate::None, &Requests::LauncherExitReady},
};
// Derived from the array's size, so adding a row needs no other change.
const int D7XLauncherWgRequests::kTableSize = sizeof(kTable) / sizeof(kTable[0]);

// None serialises to an empty string. Data inserts "data" and then falls through to the success
// members, giving {"data":{...},"result_code":...,"result_msg":"success"}.
std::string D7XLauncherWgRequests::Serialise(const Reply& reply)
{
    QJsonObject object;
    switch (reply.form) {
    case Reply::Form::None:
        return {};
    case Reply::Form::LoggedOut:
        object.insert(QStringLiteral("result_code"), nsTagD7XLauncherWg::LOGOUT_STATS);
        object.insert(QStringLiteral("result_msg"), QStringLiteral("Launcher Logout Stats"));
        break;
    case Reply::Form::Data:
        object.insert(QStringLiteral("data"), reply.data);
        [[fallthrough]];
    case Reply::Form::Success:
        object.insert(QStringLiteral("result_code"), nsTagD7XLauncherWg::SUCCESS);
        object.insert(QStringLiteral("result_msg"), QStringLiteral("success"));
        break;
    }
    return D7XLauncherWgJson::Compact(object);
}

// Only requests from this widget's own window are taken. A foreign or null handle, unparsable JSON
// or a non-object gives false. Anything else gives true, even when no table entry matches and the
// response is left untouched.
bool D7XLauncherWg::OnQuery(CefWindowHandle ownerHandle, const std::string& request, std::string& response)
{
    if (ownerHandle == kNullWindowHandle || ownerHandle != m_ownerHandle)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "JSON 파싱 오류:" << error.errorString();
        return false;
    }
    if (!document.isObject()) {
        qWarning() << "JSON 객체가 아닙니다.";
        return false;
    }
    const QJsonObject envelope = document.object();
    WebMessage message;
    // A missing or non-string type reads as empty and matches no entry.
    message.type = envelope.value(QStringLiteral("type")).toString();
    message.data = envelope.value(QStringLiteral("data"));

    // The page's word that it has loaded, signed in or not: the launcher's
    // sign that the page it asked for shows and runs.
    if (message.type == QLatin1String("WEB_READY") && !m_pageReady.exchange(true))
        PostToGui([this] { OnPageReady(); });

    // Types are compared as UTF-8 bytes with the table's texts. Before this,
    // m_pageReady.exchange(true) lets only the first WEB_READY queue OnPageReady.
    const QByteArray type = message.type.toUtf8();
    for (int index = 0; index < D7XLauncherWgRequests::kTableSize; ++index) {
        const D7XLauncherWgRequests::Entry& entry = D7XLauncherWgRequests::kTable[index];
        if (type != entry.type)
            continue;
        WebResponse reply;
        // A fresh reply and context are made for the matched request and bind the widget, the
        // request's data and the cache manager's single instance.
        D7XLauncherWgRequests::Context context{*this, message.data, reply, *D7XLauncherCacheMgr::GetInstance()};
        // If the handler does not run, the gate picks the answer: WebReady still does the page
        // setup, SuccessReply answers success without running the handler (so LOGOUT while signed
        // out just succeeds), and every other gate answers in the logged-out form.
        if (entry.gate == Gate::None || context.store.IsLoggedIn()) {
            entry.handler(context);
        } else if (entry.gate == Gate::WebReady) {
            D7XLauncherWgRequests::WebReadySignedOut(context);
        } else if (entry.gate == Gate::SuccessReply) {
            context.Success();
        } else {
            reply.form = WebResponse::Form::LoggedOut;
            // The player asked for a game and gets none: the log says why.
            if (type == "PLAY_GAME")
                D7XLOG("[PlayGame] Play request for %s not carried out: nobody is signed in",
                       qUtf8Printable(D7XLauncherWgJson::String(message.data.toObject(), "GameAppID")));
        }
        // A reply still in the None form serialises to an empty response.
        response = D7XLauncherWgRequests::Serialise(reply);
        break;
    }
    return true;
}

// Runs work at once on the GUI thread. From any other thread it blocks until the GUI thread has
// run it, which is why callers can capture their locals by reference.
void D7XLauncherWg::RunOnGuiThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // Capturing work by reference holds because the blocking call returns only after the lambda
    // has run.
    QMetaObject::invokeMethod(this, [&work] { work(); }, Qt::BlockingQueuedConnection);
}
