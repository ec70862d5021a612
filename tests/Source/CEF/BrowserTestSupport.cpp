/*
 * Sets up and drives the browser tests. RunBrowserTestMain prepares a private home whose NSS
 * database trusts the test CA, lets CEF take over subprocess roles, then creates the QApplication
 * and runs gtest. One static EnvironmentState holds the temporary folder and certificates for the
 * whole run, so Prepare must come before any accessor that reads them. The remaining helpers find
 * a client's web view, run JavaScript synchronously with a time-out, host an embedded browser that
 * records its callbacks, and serve fixed pages over loopback TLS.
 */
#include "tests/Source/CEF/BrowserTestSupport.h"

#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include <unistd.h>

namespace D7XTest {

namespace {

// Filled by Prepare; the accessors dereference folder, so each needs Prepare to have run first.
struct EnvironmentState
{
    std::unique_ptr<TempFolder> folder;
    TestCertificates certificates;
};

EnvironmentState& State()
{
    // Function-local static, created on first use and shared by every accessor.
    static EnvironmentState state;
    return state;
}

bool RunCertutil(const QStringList& arguments)
{
    QProcess process;
    D7XTest::EndWithTestProgram(process);
    process.start(QStringLiteral("certutil"), arguments);
    // Success needs all three: finished within 30 s, no crash, exit code 0; a certutil that cannot
    // start also yields false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

void BrowserTestEnvironment::Prepare()
{
    EnvironmentState& state = State();
    state.folder = std::make_unique<TempFolder>();
    const QString home = state.folder->makeFolder(QStringLiteral("home"));
    state.folder->makeFolder(QStringLiteral("program"));
    // HOME points into the temp folder and the XDG variables are removed, so data, config and
    // cache all fall back to paths under it.
    qputenv("HOME", home.toLocal8Bit());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    state.certificates = MakeTestCertificates(state.folder->makeFolder(QStringLiteral("certificates")));

    // Chromium verifies server certificates against the user's NSS database:
    // the test CA goes there, and nowhere else.
    const QString database = QStringLiteral("sql:") + state.folder->makeFolder(QStringLiteral("home/.pki/nssdb"));
    // -N creates the database with an empty password, and -A adds the CA with trust "C,," so it
    // can vouch for servers. A failure only warns and the run goes on.
    if (!RunCertutil({"-N", "-d", database, "--empty-password"}) ||
        !RunCertutil({"-A", "-d", database, "-n", "d7x-test-ca", "-t", "C,,", "-i",
                      state.certificates.caCertificateFile}))
        qWarning("certutil could not prepare the test CA");
}

bool BrowserTestEnvironment::TrustCa(const QString& caFile, const QString& nickname)
{
    // Uses filePath rather than makeFolder because the database folder was already created by
    // Prepare.
    const QString database = QStringLiteral("sql:") + State().folder->filePath(QStringLiteral("home/.pki/nssdb"));
    return RunCertutil({"-A", "-d", database, "-n", nickname, "-t", "C,,", "-i", caFile});
}

const TestCertificates& BrowserTestEnvironment::Certificates()
{
    return State().certificates;
}

QString BrowserTestEnvironment::ProgramFolder()
{
    return State().folder->filePath(QStringLiteral("program"));
}

QString BrowserTestEnvironment::HomeFolder()
{
    return State().folder->filePath(QStringLiteral("home"));
}

int RunBrowserTestMain(int argc, char** argv, const std::function<bool()>& beforeTests)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests returns before anything is prepared or started.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Chromium's sandbox cannot run as root; only then is it switched off.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The settings store asks for the local address; it must not look past loopback.
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    BrowserTestEnvironment::Prepare();
    CefRefPtr<D7XCefRenderApp> renderApp = new D7XCefRenderApp();
    // CefExecuteProcess returns an exit code of 0 or more when this process was launched as a CEF
    // subprocess, and -1 in the main process; subprocesses end here without running gtest.
    const int subProcess = CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    if (subProcess >= 0)
        return subProcess;
    QApplication app(argc, argv);
    // A failing beforeTests ends the run with exit code 1 before any test runs.
    if (beforeTests && !beforeTests())
        return 1;
    const int result = RUN_ALL_TESTS();
    // Torn down after every test, while the QApplication still exists.
    D7XCefAppMgr::DestroyInstance();
    return result;
}

QWebEngineView* BrowserView(const CefRefPtr<D7XCefClient>& client)
{
    // A null client, or one whose browser does not exist yet, yields null.
    if (!client || !client->m_browser)
        return nullptr;
    return qobject_cast<QWebEngineView*>(CefFindWindow(client->m_browser->GetHost()->GetWindowHandle()));
}

QVariant RunJs(QWebEngineView* view, const QString& code, int timeoutMs)
{
    if (!view)
        return {};
    // Shared pointers, because the callback can run after this call has returned.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    // An answer may come after the time-out, when this loop is gone (and its
    // memory may hold the next call's loop): it only reaches a loop still waiting.
    const QPointer<QEventLoop> waiting(&loop);
    view->page()->runJavaScript(code, [result, done, waiting](const QVariant& value) {
        *result = value;
        *done = true;
        if (waiting)
            waiting->quit();
    });
    // The timer belongs to the loop and dies with it; on a time-out the result stays an invalid
    // QVariant.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Skips the loop when the answer has already arrived.
    if (!*done)
        loop.exec();
    return *result;
}

QVariant WaitForJs(QWebEngineView* view, const QString& expression, int timeoutMs)
{
    QVariant value;
    (void)QTest::qWaitFor(
        [&] {
            value = RunJs(view, expression);
            // An invalid or null value, such as JavaScript's undefined or null or a timed-out run,
            // means poll again; each poll uses RunJs's default time-out.
            return value.isValid() && !value.isNull();
        },
        timeoutMs);
    return value;
}

BrowserTestHost::BrowserTestHost(const std::string& firstUrl, bool withQueryHandler, const D7XCefPagePolicy* policy)
{
    resize(800, 600);
    CefBrowserSettings settings;
    settings.windowless_frame_rate = 60;
    // Opaque dark grey in CEF's ARGB form, with alpha FF.
    settings.background_color = 0xFF121212;
    embedded = D7XCefBrowserHosting::Embed(this, firstUrl, settings, [&](D7XCefClient& client) {
        if (policy)
            client.SetPagePolicy(*policy);
        // Each created browser increments the count and is fitted to the host window.
        client.SetOnAfterCreatedCallback([this](CefWindowHandle, CefRefPtr<CefBrowser>) {
            ++afterCreatedCount;
            D7XCefBrowserHosting::FitBrowser(embedded.client, embedded.ownerHandle);
        });
        client.SetOnBeforeCloseCallback([this](CefWindowHandle, CefRefPtr<CefBrowser>) { ++beforeCloseCount; });
        if (withQueryHandler) {
            // Every request is recorded first. "refuse" fails the query. A request starting with
            // "text:" gets "reply to " plus the request, e.g. "text:hi" gives "reply to text:hi".
            // Any other request succeeds with the response left untouched.
            client.SetOnQueryCallback([this](CefWindowHandle, const std::string& request, std::string& response) {
                queries.push_back(request);
                if (request == "refuse")
                    return false;
                if (request.rfind("text:", 0) == 0)
                    response = "reply to " + request;
                return true;
            });
        }
        // Scheme URLs and failed load URLs are collected for tests to inspect.
        client.m_fnSchemeUrl = [this](CefWindowHandle, const std::string& url) { schemeUrls.push_back(url); };
        client.m_fnLoadError = [this](CefWindowHandle, int, const std::string&, const std::string& failedUrl) {
            loadErrors.push_back(failedUrl);
        };
    });
}

QWebEngineView* BrowserTestHost::View() const
{
    return BrowserView(embedded.client);
}

bool BrowserTestHost::WaitForLoad(int timeoutMs)
{
    // Loaded means a view exists, the page reports it is not loading, and document.readyState is
    // "complete"; every poll runs JavaScript.
    return QTest::qWaitFor([this] { return View() && !View()->page()->isLoading() &&
                                           RunJs(View(), "document.readyState").toString() == "complete"; },
                           timeoutMs);
}

void BrowserTestHost::sl_BrowserResize(WId, int, int)
{
    // Refits the browser to the owner window on each resize.
    D7XCefBrowserHosting::FitBrowser(embedded.client, embedded.ownerHandle);
}

std::unique_ptr<LoopbackTlsServer> MakePageServer(const std::vector<std::pair<std::string, const char*>>& pages)
{
    // The program's log and application folder are sent into the temp program folder before the
    // server is created.
    D7XFileLog::GetInstance()->SetLogFilePath((BrowserTestEnvironment::ProgramFolder() + "/events.log").toStdString());
    D7XUtils::OverrideApplicationFolder(BrowserTestEnvironment::ProgramFolder());
    auto server = std::make_unique<LoopbackTlsServer>(BrowserTestEnvironment::Certificates());
    for (const auto& [path, body] : pages) {
        // Only the pointer to each body is captured, so the caller's strings must outlive the
        // server; each page is served as UTF-8 HTML.
        server->server().Get(path, [body = body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "text/html; charset=utf-8");
        });
    }
    return server;
}

} // namespace D7XTest
