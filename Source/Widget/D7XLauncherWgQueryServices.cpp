// Requests that hand community, notice and launcher-service work to the shell,
// and the two list queries and the pending deep link.
#include "Source/Widget/D7XLauncherWgRequests.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWgJson.h"

using namespace D7XLauncherWgJson;

// Handlers here ignore non-object data without any reply, read named fields and emit one widget
// signal. This one sets no reply at all.
void D7XLauncherWgRequests::RequestUrlOpen(Context& context)
{
    if (!context.HasObject())
        return;
    emit context.widget.sig_WebMsgOpenURL(String(context.Object(), "URL"));
}

// The success reply is set before the banner signal is emitted.
void D7XLauncherWgRequests::GetPromotionBanner(Context& context)
{
    if (!context.HasObject())
        return;
    context.Success();
    emit context.widget.sig_WebMsgGetBanner(String(context.Object(), "GameAppID"));
}

void D7XLauncherWgRequests::GetCommunityStoreUrl(Context& context)
{
    if (!context.HasObject())
        return;
    // This request uses the lowercase key "gameIndex", unlike the GameIndex read elsewhere.
    emit context.widget.sig_WebMsgGetUrlCommunityStore(Integer(context.Object(), "gameIndex"));
}

void D7XLauncherWgRequests::GetCommunityNotice(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    // Notice paging is passed through as given: page, count, board and type are not checked here.
    emit context.widget.sig_WebMsgGetNotice(Integer(data, "gameIndex"), Integer(data, "boardIdx"),
                                            String(data, "lang"), Integer(data, "page"), Integer(data, "count"),
                                            String(data, "type"));
}

void D7XLauncherWgRequests::GetCommunitySnsList(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    emit context.widget.sig_WebMsgGetSNS(Integer(data, "gameIndex"), String(data, "lang"));
}

void D7XLauncherWgRequests::LinkCommunityStoreSsoUrl(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    emit context.widget.sig_WebMsgUrlSSO(String(data, "gamePrefix"), String(data, "redirectUrl"),
                                         String(data, "accessToken"), String(data, "refreshToken"),
                                         String(data, "originalUrl"));
}

// Success is set before the object check, so even non-object data gets a success reply; only the
// signal is skipped.
void D7XLauncherWgRequests::SystemAlarmMsg(Context& context)
{
    context.Success();
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    emit context.widget.sig_WebMsgSystemAlarm(Integer(data, "GameIndex"), String(data, "AppID"),
                                              String(data, "Title"), String(data, "Msg"), String(data, "ImgUrl"));
}

void D7XLauncherWgRequests::GetProvisionMaintenance(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    // The data is copied out before the success reply is set and the signal emitted.
    context.Success();
    emit context.widget.sig_WebMsgGetMaintenance(Integer(data, "GameIndex"), String(data, "GameLanguage"));
}

void D7XLauncherWgRequests::SetLauncherUpdate(Context& context)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    context.Success();
    // Both flags go through Boolean and the remaining fields through String, then straight into
    // the update signal.
    emit context.widget.sig_WebMsgLauncherUpdate(String(data, "version"), String(data, "cdnUrlRoot"),
                                                 String(data, "manifestUri"), String(data, "manifestHash"),
                                                 String(data, "totalSize"), Boolean(data, "forceUpdate"),
                                                 Boolean(data, "isInReviewIp"));
}

// When the store reports no pending command, both outputs are cleared so nothing written before
// the false return reaches the page. PageType is "gpg" only in that mode and empty otherwise.
void D7XLauncherWgRequests::GetSchemeCommand(Context& context)
{
    QString command;
    QString appId;
    if (!context.store.GetSchemeCommand(command, appId)) {
        command.clear();
        appId.clear();
    }
    context.Data(QJsonObject{{QStringLiteral("SchemeType"), command},
                             {QStringLiteral("AppID"), appId},
                             {QStringLiteral("PageType"),
                              context.store.IsGpgMode() ? QStringLiteral("gpg") : QString()}});
}

void D7XLauncherWgRequests::GetPreRegistration(Context& context)
{
    context.Data(QJsonArray::fromStringList(context.store.GetPreRegistrationAppIds()));
}

namespace {

// Shared by set and delete: only the add flag differs. A non-object request gets no reply and no
// signal.
void PreRegistration(D7XLauncherWgRequests::Context& context, bool add)
{
    if (!context.HasObject())
        return;
    const QJsonObject data = context.Object();
    context.Success();
    emit context.widget.sig_WebMsgPreRegistration(Integer(data, "GameIndex"), String(data, "AppID"), add);
}

} // namespace

void D7XLauncherWgRequests::SetPreRegistration(Context& context)
{
    PreRegistration(context, true);
}

void D7XLauncherWgRequests::DelPreRegistration(Context& context)
{
    PreRegistration(context, false);
}

// A success reply is set, then the signal is emitted under its spelling sig_WebNetworkPanding.
void D7XLauncherWgRequests::WebNetworkPending(Context& context)
{
    if (!context.HasObject())
        return;
    context.Success();
    emit context.widget.sig_WebNetworkPanding();
}
