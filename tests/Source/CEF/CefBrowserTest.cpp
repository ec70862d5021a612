/*
 * Runs the real browser engine end to end against a loopback HTTPS server. Each test's SetUp
 * serves three pages, a stylesheet and an XHR endpoint, marks the server's base URL as the only
 * launcher origin, and starts the engine through D7XCefAppMgr. Tests embed a browser in a
 * BrowserTestHost through OpenHost, drive the page with RunJs and WaitForJs, and then check two
 * things: what the host recorded (queries, scheme URLs, create and close counts) and which headers
 * the server logged. The main page stores query replies in window.results, native messages in
 * window.received, keys in window.keys and script errors in window.errors, so the tests can read
 * them back.
 */
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/support/LoopbackTlsServer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace D7XTest;

namespace {

// The launcher-side page loads /style.css, an iframe on /frame and an XHR on /xhr, so each kind of
// request can be checked for headers. It asks 'text:ready' as soon as it loads, which lets
// WaitForResult(view, "ready") tell that the bridge is up. Keydowns of a lone modifier are
// skipped, so Ctrl+C is recorded as the single entry "Ctrl+c".
const char kMainPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/style.css"></head>
<body style="background:#1b2838;color:#f0f0f0;font:24px sans-serif">
<h1>Drevix launcher test page</h1><p id="state">waiting</p>
<iframe id="child" src="/frame" width="300" height="60"></iframe>
<script>
window.results = {}; window.received = []; window.keys = []; window.errors = [];
window.addEventListener('error', function (e) { window.errors.push(String(e.message)); });
document.addEventListener('keydown', function (e) {
  if (e.key === 'Control' || e.key === 'Alt' || e.key === 'Shift') return;
  window.keys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + e.key);
});
window.ask = function (key, request) {
  cefQuery({request: request,
    onSuccess: function (r) { window.results[key] = {ok: true, text: r}; },
    onFailure: function (c, t) { window.results[key] = {ok: false, code: c, text: t}; }});
};
window.onNativeMessage = function (t) { window.received.push(t); };
var xhr = new XMLHttpRequest(); xhr.open('GET', '/xhr'); xhr.send();
window.ask('ready', 'text:ready');
</script></body></html>)HTML";

// Sends a query from a sub-frame and writes the outcome onto the parent as frameResult, so the
// main frame can read whether sub-frames are refused.
const char kFramePage[] = R"HTML(<!doctype html><html><body><script>
cefQuery({request: 'from-frame',
  onSuccess: function (r) { parent.frameResult = {ok: true, text: r}; },
  onFailure: function (c, t) { parent.frameResult = {ok: false, code: c, text: t}; }});
</script></body></html>)HTML";

// Has no cefQuery call and no window.onNativeMessage, only the error collector, so it tests a
// trusted page that ignores the bridge.
const char kPlainPage[] = R"HTML(<!doctype html><html><body><p>no handler here</p>
<script>window.errors = []; window.addEventListener('error', function (e) { window.errors.push(String(e.message)); });</script>
</body></html>)HTML";

// Records every address handed to the desktop, which must see none.
class DesktopUrlSink : public QObject
{
    Q_OBJECT
public:
    // Every URL the desktop handler received; the navigation test expects this list to be empty at
    // the end.
    QList<QUrl> opened;
public slots:
    // setUrlHandler names this slot as "open" and calls it by name with a QUrl, so its name and
    // signature must stay as they are.
    void open(const QUrl& url) { opened.append(url); }
};

// Each test gets a new server, a process-default policy that points at that server's origin, and
// an engine start call with a fresh counter.
class BrowserEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = MakePageServer({{"/", kMainPage}, {"/frame", kFramePage}, {"/plain", kPlainPage}});
        // The stylesheet and XHR routes are added after MakePageServer and before Start, as the
        // helper allows. Their bodies do not matter; only the request headers recorded for them
        // are checked.
        server->server().Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("p { color: #9fd; }", "text/css");
        });
        server->server().Get("/xhr", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        // A fatal failure in SetUp skips the test body, so no test runs without a server.
        ASSERT_TRUE(server->Start());
        trustedUrl = server->baseUrl() + "/";
        D7XCefPagePolicy::ProcessDefault().SetLauncherOrigins({QUrl(trustedUrl)});
        // The callback is set before Init so that it can count the context-initialised event; the
        // first test expects that count to be exactly one.
        D7XCefAppMgr::GetInstance()->m_fnContextInitialized = [this] { ++contextInitialised; };
        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
    }

    // EXPECT is used rather than ASSERT, so the host is returned even if the load times out, and
    // the caller's later checks report what went wrong.
    std::unique_ptr<BrowserTestHost> OpenHost(const QString& url, bool withQueryHandler = true)
    {
        auto host = std::make_unique<BrowserTestHost>(url.toStdString(), withQueryHandler);
        host->show();
        EXPECT_TRUE(host->embedded.requested);
        EXPECT_TRUE(host->WaitForLoad()) << url.toStdString();
        return host;
    }

    // Copies the server's recorded requests into requestsCopy and returns the headers of the first
    // request with exactly this path, or null. The pointer points into requestsCopy, so the next
    // call makes it invalid; that is why the tests call again after each wait before they read it.
    const httplib::Headers* RequestHeaders(const std::string& path)
    {
        requestsCopy = server->requests();
        for (const auto& request : requestsCopy) {
            if (request.path == path)
                return &request.headers;
        }
        return nullptr;
    }

    std::unique_ptr<LoopbackTlsServer> server;
    std::vector<LoopbackTlsServer::RecordedRequest> requestsCopy;
    QString trustedUrl;
    int contextInitialised = 0;
};

// Turns key into a JS string literal by JSON-encoding a one-element array and stripping the
// brackets. For example, ready becomes ["ready"], then "ready", which gives
// window.results["ready"]. On timeout the invalid QVariant becomes an empty map, so its values
// read as false, 0 and "".
QVariantMap WaitForResult(QWebEngineView* view, const QString& key)
{
    return WaitForJs(view, QStringLiteral("window.results[%1]").arg(QString::fromUtf8(
                                 QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1))))
        .toMap();
}

} // namespace

TEST_F(BrowserEngineTest, StartIsOnceAndSwitchesReachTheEngine)
{
    EXPECT_TRUE(D7XCefAppMgr::GetInstance()->IsInitialised());
    // A second start changes nothing.
    EXPECT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
    // The callback may arrive later than Init. Waiting for it and then pausing 100 ms gives a
    // wrongful second call time to show before the count must be exactly 1.
    EXPECT_TRUE(QTest::qWaitFor([this] { return contextInitialised > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(contextInitialised, 1);
    // Only switches Qt's Chromium knows are handed over; the sandbox stays on.
    EXPECT_EQ(CefTesting::ForwardedChromiumSwitches(),
              QStringList({"--enable-usermedia-screen-capturing", "--autoplay-policy=no-user-gesture-required",
                           "--ignore-gpu-blocklist", "--disable-gpu-vsync"}));
    EXPECT_TRUE(QDir(BrowserTestEnvironment::ProgramFolder() + "/AppData/CefRootCache").exists());

    {
        // The inner scope destroys the host, and with it the browser, before Shutdown is called
        // below.
        auto host = OpenHost(trustedUrl);
        EXPECT_EQ(host->afterCreatedCount, 1);
        // The browser window fills its widget whatever the first size was.
        host->resize(900, 640);
        // A resize reaches the engine view only through an asynchronous report, so the test waits
        // until the view matches the embedding widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->View()->size() == host->embedded.browserWidget->size(); }));
        EXPECT_EQ(host->View()->size(), QSize(900, 640));
    }

    // Only the first Shutdown after a start reports true; the second does nothing and reports
    // false.
    EXPECT_TRUE(D7XCefAppMgr::GetInstance()->Shutdown());
    EXPECT_FALSE(D7XCefAppMgr::GetInstance()->Shutdown());
    // If events.log cannot be opened, readAll yields empty text and the two counts below fail.
    const QString events = QString::fromUtf8([] {
        QFile file(BrowserTestEnvironment::ProgramFolder() + "/events.log");
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    // Each CefShutdown() line appears exactly once, which shows that the second Shutdown wrote
    // nothing.
    EXPECT_EQ(events.count(QString::fromUtf8("CefShutdown() 호출")), 1);
    EXPECT_EQ(events.count(QString::fromUtf8("CefShutdown() 완료")), 1);
}

TEST_F(BrowserEngineTest, PageTalksToTheLauncherAndHearsBack)
{
    auto host = OpenHost(trustedUrl);
    QWebEngineView* view = host->View();
    ASSERT_NE(view, nullptr);
    // A "text:" request is answered with the request prefixed by "reply to ".
    EXPECT_EQ(WaitForResult(view, "ready").value("text").toString(), "reply to text:ready");

    // The reply table of a query.
    RunJs(view, "ask('empty', 'any'); ask('text', 'text:42'); ask('refuse', 'refuse');");
    // Expected reply table: an unknown request such as 'any' succeeds with an empty success
    // envelope, "text:" requests are echoed, and 'refuse' fails with 404 "Unknown Request".
    const QVariantMap empty = WaitForResult(view, "empty");
    EXPECT_TRUE(empty.value("ok").toBool());
    EXPECT_EQ(empty.value("text").toString(), R"({"result_code":0,"result_msg":"success","data":{}})");
    EXPECT_EQ(WaitForResult(view, "text").value("text").toString(), "reply to text:42");
    const QVariantMap refused = WaitForResult(view, "refuse");
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_EQ(refused.value("code").toInt(), 404);
    EXPECT_EQ(refused.value("text").toString(), "Unknown Request");

    // A sub-frame, even of the launcher's origin, does not reach the handler.
    const QVariantMap frame = WaitForJs(view, "window.frameResult").toMap();
    // The frame is on the launcher origin, yet it gets a failure with code 404, because only the
    // main frame reaches the handler.
    EXPECT_FALSE(frame.value("ok").toBool());
    EXPECT_EQ(frame.value("code").toInt(), 404);

    // Notifications arrive exactly as sent.
    const QStringList texts = {
        R"({"type":"A","data":"it's"})", R"({"path":"C:\\Games\\x"})", R"({"quote":"say \"hi\""})",
        "line one\nline two\r\nthree", QString::fromUtf8("sep\u2028and\u2029end"), QString::fromUtf8("emoji \U0001F3AE"),
        "", "back\\slash at end\\",
    };
    // The texts include quotes, backslashes, CR/LF, U+2028/U+2029, a non-BMP character and the
    // empty string, which would break a script string that is built naively.
    for (const QString& text : texts)
        host->embedded.client->SendToJS(text.toStdString());
    // The wait is up to 15 s, until the page holds as many messages as were sent. The exact order
    // and content are compared afterwards.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RunJs(view, "window.received.length").toInt() == texts.size(); }, 15000));
    EXPECT_EQ(RunJs(view, "window.received").toStringList(), texts);
    // No script error was raised, so none of the texts broke the script that delivered it.
    EXPECT_EQ(RunJs(view, "window.errors.length").toInt(), 0);

    // Every query the handler saw came from the main frame of the trusted page.
    EXPECT_EQ(host->queries, (std::vector<std::string>{"text:ready", "any", "text:42", "refuse"}));

    // Headers reach the launcher's own origin: the page, a sub-resource, an XHR.
    for (const std::string path : {"/", "/style.css", "/xhr"}) {
        // A sub-resource or an XHR may reach the server after the load has finished, so the test
        // waits for each path.
        ASSERT_TRUE(QTest::qWaitFor([&] { return RequestHeaders(path) != nullptr; })) << path;
        const httplib::Headers* headers = RequestHeaders(path);
        // Presence is asserted before find() is dereferenced.
        ASSERT_TRUE(headers->count("X-Drevix-App")) << path;
        EXPECT_EQ(headers->find("X-Drevix-App")->second, "Drevix Launcher");
        ASSERT_TRUE(headers->count("X-Drevix-Key")) << path;
        EXPECT_EQ(headers->find("X-Drevix-Key")->second,
                  D7XCefPagePolicy::ProcessDefault().IdentificationKey().toStdString());
    }

    // Popups are refused: no second browser, nothing loaded for it.
    RunJs(view, "window.open('/plain')");
    // A refused popup raises no event to wait for, so a fixed pause is used. After it, the browser
    // count must still be 1 and the server must have no request for /plain.
    QTest::qWait(500);
    EXPECT_EQ(host->afterCreatedCount, 1);
    EXPECT_EQ(RequestHeaders("/plain"), nullptr);
}

TEST_F(BrowserEngineTest, OtherOriginsAndPagesWithoutAHandlerAreSafe)
{
    // The same page from another origin is refused and sends no key.
    const QString otherUrl = QStringLiteral("https://127.0.0.1:%1/").arg(server->port());
    auto other = OpenHost(otherUrl);
    QWebEngineView* view = other->View();
    const QVariantMap ready = WaitForResult(view, "ready");
    EXPECT_FALSE(ready.value("ok").toBool());
    EXPECT_EQ(ready.value("code").toInt(), 404);
    EXPECT_EQ(ready.value("text").toString(), "Unknown Request");
    EXPECT_TRUE(other->queries.empty());
    // The server is new for this test and only this page has loaded so far, so the first
    // /style.css request comes from the untrusted page.
    const httplib::Headers* headers = RequestHeaders("/style.css");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->count("X-Drevix-Key"), 0u);
    EXPECT_EQ(headers->count("X-Drevix-App"), 0u);

    // A client without a query handler answers 404 "No handler registered".
    auto noHandler = OpenHost(trustedUrl, false);
    // The trusted page is used, but the host has no handler, so the failure comes from the missing
    // handler and not from the policy.
    const QVariantMap none = WaitForResult(noHandler->View(), "ready");
    EXPECT_EQ(none.value("code").toInt(), 404);
    EXPECT_EQ(none.value("text").toString(), "No handler registered");

    // A page without window.onNativeMessage gets nothing and raises nothing.
    auto plain = OpenHost(trustedUrl + "plain");
    // The plain page has no onNativeMessage. Sending to it must neither raise a script error nor
    // log anything about that function.
    plain->embedded.client->SendToJS(R"({"type":"LAUNCHER_READY"})");
    QTest::qWait(300);
    EXPECT_EQ(RunJs(plain->View(), "window.errors.length").toInt(), 0);
    // The engine log is read only if it exists; if there is no file, the check is skipped.
    QFile engineLog(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cef_debug.log");
    if (engineLog.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(engineLog.readAll().contains("onNativeMessage"));
    }
}

// The tests' own script runner: an answer that comes after it gave up must not
// end the wait of a later call.
TEST_F(BrowserEngineTest, AScriptAnswerAfterItsTimeOutIsDropped)
{
    auto host = OpenHost(trustedUrl);
    QWebEngineView* view = host->View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(host->WaitForLoad());
    // The page is busy for a while before it answers: the wait gives up first.
    EXPECT_FALSE(
        RunJs(view, "(function () { var end = Date.now() + 1500; while (Date.now() < end) {} return 'late'; })()", 1)
            .isValid());
    // The late answer arrives while the next call waits.
    EXPECT_EQ(RunJs(view, "'next'").toString(), "next");
}

TEST_F(BrowserEngineTest, NavigationsKeysDialogsAndClose)
{
    // The sink is registered for both launcher schemes, so any navigation that leaked to the
    // desktop would show up in opened.
    DesktopUrlSink desktop;
    QDesktopServices::setUrlHandler("zarn", &desktop, "open");
    QDesktopServices::setUrlHandler("d7x", &desktop, "open");
    auto host = OpenHost(trustedUrl);
    QWebEngineView* view = host->View();
    WaitForResult(view, "ready");

    // Main-frame navigations to the launcher's schemes go to the host, the page stays.
    RunJs(view, "location.href = 'zarn://login?uid=7&sessionkey=abc'");
    // The scheme URL reaches the host unchanged, query included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->schemeUrls.empty(); }));
    EXPECT_EQ(host->schemeUrls.front(), "zarn://login?uid=7&sessionkey=abc");
    RunJs(view, "location.href = 'd7x://activeuser?agreement=1'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->schemeUrls.size() == 2; }));
    EXPECT_EQ(host->schemeUrls.back(), "d7x://activeuser?agreement=1");
    // A sub-frame navigation is not handed over.
    RunJs(view, "document.getElementById('child').src = 'zarn://gamerid?player=1'");
    // A sub-frame hand-over raises no event, so a fixed pause is used. After it, the list must
    // still hold two URLs and the main page must not have moved.
    QTest::qWait(500);
    EXPECT_EQ(host->schemeUrls.size(), 2u);
    EXPECT_EQ(RunJs(view, "location.href").toString(), trustedUrl);

    // Blocked keys never reach the page; copy does.
    view->setFocus();
    // Keys go to the view's focus proxy, where the page's input lands, if the view has one;
    // otherwise they go to the view itself.
    QWidget* input = view->focusProxy() ? view->focusProxy() : view;
    // F5, Ctrl+R, Ctrl+=, Ctrl+-, F12 and Alt+Left must be swallowed. Ctrl+C and a plain X must
    // reach the page.
    QTest::keyClick(input, Qt::Key_F5);
    QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_F12);
    QTest::keyClick(input, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_X);
    // After two keys arrive, the test waits 200 ms more so that any blocked key arriving late
    // would also appear in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RunJs(view, "window.keys.length").toInt() >= 2; }));
    QTest::qWait(200);
    const QStringList keys = RunJs(view, "window.keys").toStringList();
    EXPECT_EQ(keys, QStringList({"Ctrl+c", "x"}));

    // A right click shows no menu.
    QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
    // The pause gives a menu time to appear; no top-level QMenu may be visible afterwards.
    QTest::qWait(700);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(widget) && widget->isVisible());

    // The page's alert waits for the player's OK in a box titled "Alert". The
    // box runs its own loop, so the "player" is a timer.
    QString alertTitle, alertText;
    // The timer polls every 50 ms for a visible QMessageBox, records its title and text, and
    // presses OK.
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                alertTitle = box->windowTitle();
                alertText = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    player.start(50);
    // setTimeout lets RunJs return before the alert blocks the page. alertDone is set only after
    // OK is pressed, and "|| null" keeps WaitForJs waiting until then.
    RunJs(view, "setTimeout(function () { alert('Hello from the page'); window.alertDone = true; }, 0)");
    EXPECT_TRUE(WaitForJs(view, "window.alertDone || null").toBool());
    player.stop();
    EXPECT_EQ(alertTitle, "Alert");
    EXPECT_EQ(alertText, "Hello from the page");

    // Developer tools open in a window of their own.
    host->embedded.client->ShowDevTools();
    // DevTools is found as a visible top-level window with that title.
    ASSERT_TRUE(QTest::qWaitFor([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == "DevTools")
                return true;
        }
        return false;
    }));

    // Closing reports once, and the client lets go of its browser.
    host->embedded.client->m_browser->GetHost()->CloseBrowser(true);
    // Closing is forced. The test waits for exactly one before-close report, then checks that the
    // client has dropped m_browser.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->beforeCloseCount == 1; }));
    EXPECT_FALSE(host->embedded.client->m_browser);
    // With no browser, the message is dropped rather than sent.
    host->embedded.client->SendToJS("{}"); // no browser: dropped
    EXPECT_TRUE(desktop.opened.isEmpty());
    // The handlers are removed so that later tests do not route these schemes to a sink that has
    // been destroyed.
    QDesktopServices::unsetUrlHandler("zarn");
    QDesktopServices::unsetUrlHandler("d7x");
}

#include "CefBrowserTest.moc"
