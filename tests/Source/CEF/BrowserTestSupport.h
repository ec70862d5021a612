#pragma once

#include "Source/CEF/D7XCefBrowserHosting.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TestCertificates.h"

#include <QVariant>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace D7XTest {

// Per-process set-up of the engine tests, before the application object:
// a private home (so the engine's certificate store, caches and logs are this
// process's own) whose NSS database trusts the test CA, and a program folder.
struct BrowserTestEnvironment
{
    static void Prepare();
    static const TestCertificates& Certificates();
    static QString ProgramFolder();
    static QString HomeFolder();
    // Adds one more CA (a sandbox's) to the engine's trust store; only before
    // the engine starts.
    static bool TrustCa(const QString& caFile, const QString& nickname);
};

// The main of an engine test suite, started the way the launcher starts: the
// engine's sub-process entry first, then the application object, then
// `beforeTests` (false ends the run), then the tests and the engine's shut-down.
int RunBrowserTestMain(int argc, char** argv, const std::function<bool()>& beforeTests = {});

// Points the event log and the program folder at the engine tests' own and
// makes a loopback HTTPS server that serves each page's HTML at its path. The
// caller may add routes before it starts the server.
std::unique_ptr<LoopbackTlsServer> MakePageServer(const std::vector<std::pair<std::string, const char*>>& pages);

// The engine view of the browser `client` made, or null while there is none.
QWebEngineView* BrowserView(const CefRefPtr<D7XCefClient>& client);

// Runs a script in the page's main frame and waits for its value.
QVariant RunJs(QWebEngineView* view, const QString& code, int timeoutMs = 10000);
// Waits until the script's value is not null/undefined; returns it.
QVariant WaitForJs(QWebEngineView* view, const QString& expression, int timeoutMs = 15000);

// A host widget that embeds a browser by the hosting recipe and records what
// its client reports.
class BrowserTestHost : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserTestHost(const std::string& firstUrl, bool withQueryHandler = true,
                             const D7XCefPagePolicy* policy = nullptr);

    D7XCefBrowserHosting::Embedded embedded;
    int afterCreatedCount = 0;
    int beforeCloseCount = 0;
    std::vector<std::string> queries;
    std::vector<std::string> schemeUrls;
    std::vector<std::string> loadErrors;

    QWebEngineView* View() const;
    bool WaitForLoad(int timeoutMs = 20000);

public slots:
    void sl_BrowserResize(WId winId, int width, int height);
};

} // namespace D7XTest
