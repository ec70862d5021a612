#pragma once

#include "Source/Widget/D7XLauncherWg.h"
#include "tests/Source/CEF/BrowserTestSupport.h"

#include <QSignalSpy>
#include <QString>
#include <QVariant>
#include <QWebEngineView>

#include <memory>
#include <string>

namespace D7XTest {

// The launcher page host under test: a real D7XLauncherWg in the real engine,
// with helpers to ask it as the page would and to read what the page received.
class LauncherPageHost
{
public:
    // Points the DEV launcher web address at `pageUrl` (the cached launcher
    // information says DEV) and builds the widget.
    explicit LauncherPageHost(const QString& pageUrl);
    ~LauncherPageHost();

    D7XLauncherWg& widget() { return *m_widget; }
    QWebEngineView* View() const;
    bool WaitForLoad(int timeoutMs = 30000);

    // OnQuery with the widget's own owner handle; `accepted` gets its result.
    std::string Ask(const std::string& request, bool* accepted = nullptr);
    // Asks through the page's window.cefQuery and waits for the answer:
    // "ok:<reply>" or "fail:<code>:<text>".
    QString AskFromPage(const QString& request, int timeoutMs = 15000);
    // The notifications the page received through window.onNativeMessage, in
    // order (the page must record them in window.received).
    QStringList Received() const;

private:
    std::unique_ptr<D7XLauncherWg> m_widget;
};

// A signed-in player in the settings store (memory only).
void SignIn(const QString& playerId = QStringLiteral("1000000000000000001"));
void SignOut();

} // namespace D7XTest
