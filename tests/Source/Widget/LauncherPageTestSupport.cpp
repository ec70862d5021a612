/*
 * Test host for the launcher web page. The constructor points the DEV web address at the test page
 * and marks the cached launcher information as DEV before it builds and shows a real
 * D7XLauncherWg. Ask calls the widget's query handler directly. AskFromPage goes through the
 * page's own cefQuery, and Received reads what the page recorded. SignIn and SignOut change the
 * shared cache store's login data and flag, which every test in the process sees.
 */
#include "tests/Source/Widget/LauncherPageTestSupport.h"

#include "Source/D7XServerEndpoints.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace D7XTest {

LauncherPageHost::LauncherPageHost(const QString& pageUrl)
{
    // The endpoints are copied, changed and set back, so the other server modes keep their
    // addresses.
    D7XServerEndpoints endpoints = D7XServerEndpoints::Current();
    endpoints.SetLauncherWebUrl(ServerMode::DEV, QUrl(pageUrl));
    D7XServerEndpoints::SetCurrent(endpoints);
    auto* store = D7XLauncherCacheMgr::GetInstance();
    auto info = store->GetLauncherInformation();
    info.LauncherProductMode = QStringLiteral("DEV");
    store->SetLauncherInformation(info);

    // The widget is built only after the address and the mode are set, so anything it reads from
    // them at start already points at the test page.
    m_widget = std::make_unique<D7XLauncherWg>();
    m_widget->resize(1280, 800);
    m_widget->show();
}

LauncherPageHost::~LauncherPageHost() = default;

QWebEngineView* LauncherPageHost::View() const
{
    return BrowserView(m_widget->Client());
}

bool LauncherPageHost::WaitForLoad(int timeoutMs)
{
    // qWaitFor keeps processing events while it polls the check. View() can still be null, which
    // counts as not yet loaded.
    const bool loaded = QTest::qWaitFor(
        [this] {
            // Loaded, and the page's side of the bridge is up: before that,
            // notifications are lost, as they are for a real page.
            return View() && !View()->page()->isLoading() &&
                   RunJs(View(), QStringLiteral("document.readyState")).toString() == QLatin1String("complete") &&
                   RunJs(View(), QStringLiteral("typeof cefQuery")).toString() == QLatin1String("function");
        },
        timeoutMs);
    // One answered query: the bridge works both ways.
    return loaded && !AskFromPage(QStringLiteral("{}")).isEmpty();
}

std::string LauncherPageHost::Ask(const std::string& request, bool* accepted)
{
    std::string response;
    // This skips the page and the bridge entirely: the request goes straight to OnQuery under the
    // widget's own owner handle.
    const bool result = m_widget->OnQuery(m_widget->OwnerHandle(), request, response);
    if (accepted)
        *accepted = result;
    return response;
}

QString LauncherPageHost::AskFromPage(const QString& request, int timeoutMs)
{
    // Serialising a one-element JSON array and trimming the brackets turns the request into a
    // quoted, escaped JavaScript string. For example, {} becomes ["{}"], and then "{}" with its
    // quotes.
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{request}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    // The query function arrives with the page's bridge, shortly after the load.
    WaitForJs(View(), QStringLiteral("typeof cefQuery === 'function' || null"), timeoutMs);
    // The old answer is cleared first, so an answer left by an earlier query cannot be read as
    // this one's. The script ends in true, so any other result means the call did not run to its
    // end.
    const QVariant started = RunJs(View(), QStringLiteral("window.__answer = undefined; cefQuery({request: %1, "
                                 "onSuccess: function (r) { window.__answer = 'ok:' + r; }, "
                                 "onFailure: function (c, t) { window.__answer = 'fail:' + c + ':' + t; }}); true")
                      .arg(literal));
    if (!started.toBool())
        qWarning() << "the page could not ask:" << started;
    // Both callbacks add a prefix, so even an empty reply gives a non-empty "ok:". This is what
    // lets WaitForLoad treat any non-empty answer as a working bridge.
    return WaitForJs(View(), QStringLiteral("window.__answer"), timeoutMs).toString();
}

QStringList LauncherPageHost::Received() const
{
    // If the page never made window.received, the result is an empty list rather than an error.
    return RunJs(View(), QStringLiteral("(window.received || []).slice()")).toStringList();
}

void SignIn(const QString& playerId)
{
    auto* store = D7XLauncherCacheMgr::GetInstance();
    auto player = store->GetAutoLoginInformation();
    player.PlayerID = playerId;
    player.IdpID = QStringLiteral("google");
    player.IdpUserID = QStringLiteral("g-user-1");
    player.AuthServerAuthorizationCode = QStringLiteral("auth-code-secret");
    player.ExclusiveAccessToken = QStringLiteral("idp-token-secret");
    player.AccessToken = QStringLiteral("access-token-secret");
    player.RefreshToken = QStringLiteral("refresh-token-secret");
    player.UtcMS = QStringLiteral("1700000000000");
    // Only the stored player data is set here. The login flag on the next line is what marks the
    // player as signed in.
    store->SetAutoLoginInformation(player, false);
    store->m_isLogin = true;
}

void SignOut()
{
    // Only the flag is cleared: the player data that SignIn stored stays in the cache store.
    D7XLauncherCacheMgr::GetInstance()->m_isLogin = false;
}

} // namespace D7XTest
