// The launcher's notifications to its page: one JSON text each, delivered to
// the page's window.onNativeMessage. All are sent on the GUI thread.
#include "Source/Widget/D7XLauncherWg.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWgJson.h"

#include <QUrl>

using D7XLauncherWgJson::Compact;

namespace {

// Envelope with no data member: "LAUNCHER_READY" gives {"type":"LAUNCHER_READY"}.
std::string TypeOnly(const QString& type)
{
    return Compact(QJsonObject{{QStringLiteral("type"), type}});
}

// Because Compact writes keys in ascending order, "data" comes before "type" in the text.
std::string WithData(const QString& type, const QJsonValue& data)
{
    return Compact(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
}

} // namespace

// Every notification goes out through here. Without a client or browser it is dropped silently.
void D7XLauncherWg::SendToPage(const std::string& json)
{
    if (!m_client || !m_client->m_browser)
        return;
    // Notifications carry the player's state: they go to the launcher's own
    // page only, never to whatever the frame may have been navigated to.
    const QString frameUrl = m_client->m_browser->GetMainFrame()->GetURL().ToQString();
    // The check runs on each send against the frame's current URL, so a navigation after loading
    // is caught too.
    if (!m_client->PagePolicy().AcceptsQueryFrom(QUrl(frameUrl)))
        return;
    m_client->SendToJS(json);
}

void D7XLauncherWg::SendTypeOnly(const QString& type)
{
    SendToPage(TypeOnly(type));
}

void D7XLauncherWg::SendLauncherReady()
{
    SendTypeOnly(QStringLiteral("LAUNCHER_READY"));
}

void D7XLauncherWg::SendLogoutOpen()
{
    SendTypeOnly(QStringLiteral("LOGOUT_OPEN"));
}

void D7XLauncherWg::SendPromotionBanner(QString text)
{
    // Put together as text, as the page has always received it; every line
    // feed goes. The text is Base64, so it needs no escaping.
    QString json = QStringLiteral("{ \"type\":\"SET_PROMOTION_BANNER\", \"data\":\"%1\"}").arg(text);
    json.remove(QLatin1Char('\n'));
    SendToPage(json.toStdString());
}

void D7XLauncherWg::SendProvisionMaintenance(int gameIndex, QString text)
{
    // Built by hand like the banner: index 3 and text "X" give
    // {"type":"SET_PROVISION_MAINTENANCE", "data": {"GameIndex":3,"Maintenance":"X"}  }, with the
    // index as a bare number.
    QString json = QStringLiteral("{ \"type\":\"SET_PROVISION_MAINTENANCE\", \"data\": "
                                  "{\"GameIndex\":%1,\"Maintenance\":\"%2\"}  }")
                       .arg(QString::number(gameIndex), text);
    json.remove(QLatin1Char('\n'));
    SendToPage(json.toStdString());
}

void D7XLauncherWg::SendSchemeCommand(QString schemeType, QString appId)
{
    // PageType is always present: "gpg" in GPG mode, otherwise an empty string.
    const bool gpg = D7XLauncherCacheMgr::GetInstance()->IsGpgMode();
    SendToPage(WithData(QStringLiteral("REQ_SCHEME_COMMAND"),
                        QJsonObject{{QStringLiteral("AppID"), appId},
                                    {QStringLiteral("PageType"), gpg ? QStringLiteral("gpg") : QString()},
                                    {QStringLiteral("SchemeType"), schemeType}}));
}

void D7XLauncherWg::SendDiskFull(QString installDrive)
{
    SendToPage(WithData(QStringLiteral("DISK_FULL"), QJsonObject{{QStringLiteral("InstallDrive"), installDrive}}));
}

void D7XLauncherWg::SendUninstallCompleted(QString gameKey)
{
    // An empty key sends nothing.
    if (gameKey.isEmpty())
        return;
    SendToPage(WithData(QStringLiteral("UNINSTALL_MGR_COMPLETED"), QJsonObject{{QStringLiteral("GameAppID"), gameKey}}));
}

void D7XLauncherWg::SendCommunityStoreUrl(int gameIndex, QString communityUrl, QString shopUrl)
{
    // The two URLs are nested under "recv", beside the game index.
    SendToPage(WithData(QStringLiteral("SET_COMMUNITY_STORE_URL"),
                        QJsonObject{{QStringLiteral("gameIndex"), gameIndex},
                                    {QStringLiteral("recv"), QJsonObject{{QStringLiteral("community_url"), communityUrl},
                                                                         {QStringLiteral("shop_url"), shopUrl}}}}));
}

void D7XLauncherWg::SendCommunityNotice(int gameIndex, QString text)
{
    if (text.isEmpty())
        return;
    SendToPage(WithData(QStringLiteral("SET_COMMUNITY_NOTICE"),
                        QJsonObject{{QStringLiteral("gameIndex"), gameIndex}, {QStringLiteral("recv"), text}}));
}

void D7XLauncherWg::SendCommunitySnsList(int gameIndex, QString json)
{
    // The list must be the text of a JSON array. Empty, malformed or non-array text sends nothing,
    // and the parsed array is embedded as JSON, not as a string.
    if (json.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return;
    SendToPage(WithData(QStringLiteral("SET_COMMUNITY_SNS_LIST"),
                        QJsonObject{{QStringLiteral("gameIndex"), gameIndex},
                                    {QStringLiteral("recv"), document.array()}}));
}

void D7XLauncherWg::SendPlayGameRequest(QString appId)
{
    if (appId.isEmpty())
        return;
    // An empty id sends nothing.
    SendToPage(WithData(QStringLiteral("REQ_PLAY_GAME"), QJsonObject{{QStringLiteral("GameAppID"), appId}}));
}

void D7XLauncherWg::SendDownloadCompleted(QString appId, bool isPatch)
{
    if (appId.isEmpty())
        return;
    SendToPage(WithData(QStringLiteral("DOWNLOAD_MGR_COMPLETED"),
                        QJsonObject{{QStringLiteral("GameAppID"), appId}, {QStringLiteral("IsPatch"), isPatch}}));
}

void D7XLauncherWg::SendUninstallRequestOpen(QString appId, bool isRunning)
{
    if (appId.isEmpty())
        return;
    SendToPage(WithData(QStringLiteral("UNINSTALL_REQ_OPEN"),
                        QJsonObject{{QStringLiteral("GameAppID"), appId}, {QStringLiteral("IsSelectable"), !isRunning}}));
}
