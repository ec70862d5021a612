#pragma once

#include "Source/CEF/D7XCefClient.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <string>

class QStackedLayout;
class D7XCefBrowserWg;
class D7XLogInSelectorWg;
class D7XOAuth2TokenExchanger;
class D7XRedirectHttpServer;
namespace D7XSignIn {
struct RedirectResult;
}

// The content of the login window: a stack of two pages, the identity-provider
// selector (page 0) and the embedded login browser (page 1), which shows only
// the platform's member login page, the gamer-id page and the terms pages.
// The widget runs one sign-in attempt at a time: an outside provider's
// authorize page opens in the system browser and its result comes back through
// the loopback redirect receiver; the platform's own account signs in through
// the member login page. The attempt ends with sig_ResultLogin.
class D7XLogInWg : public QWidget
{
    Q_OBJECT

public:
    explicit D7XLogInWg(QWidget* parent = nullptr);
    ~D7XLogInWg() override;

    // Loads the address in the login browser's main frame unless it is the
    // address loaded last (compared case-sensitively). Without a browser only
    // the address is remembered.
    void LoadUrl(const QString& url);
    // Shut-down: closes the login browser; sig_BrowserClosed follows (at once
    // when there is no browser).
    void RequestCloseBrowser();
    // Posts the platform's member login form into the login browser.
    void OpenMemberLoginPage();

    // Page control for the login window.
    int CurrentPageIndex() const;
    // Switches to the selector page on a zero-delay call.
    void ShowSelectorPage();
    D7XLogInSelectorWg* Selector() const { return m_selector; }
    D7XCefBrowserWg* BrowserHost() const { return m_browserHost; }
    CefRefPtr<D7XCefClient> Client() const { return m_client; }

    // The publisher's launcher web host for the cached launcher mode, and the
    // redirect pages on it.
    static QString GetLauncherBaseUrl();
    static QString GetOAuthRedirectUrl();
    static QString GetAppleRedirectUrl();

    // The attempt in progress, for the login window and tests.
    const QString& OAuthState() const { return m_state; }
    const QString& ChosenIdpId() const { return m_chosenIdpId; }
    quint16 RedirectPort() const { return m_port; }
    D7XRedirectHttpServer* RedirectServer() const { return m_redirectServer; }

signals:
    void sig_ResultLogin(bool _isSuccess);
    void sig_BrowserClosed();

public slots:
    void sl_BrowserResize(WId _winID, int _width, int _height);
    void sl_ButtonClicked(QString _idpIdx, QString _idpID);
    void sl_ReceviedHttpServer(bool _result, QString _codeMsg);
    void sl_ExchangeAccessToken(bool _result, QString _idpID, QString _resData);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildUI();

    // Browser-client callbacks.
    void OnAfterCreated(CefWindowHandle owner, CefRefPtr<CefBrowser> browser);
    bool OnQuery(CefWindowHandle owner, const std::string& request, std::string& response);
    void OnSchemeUrl(CefWindowHandle owner, const std::string& url);
    void OnBeforeClose(CefWindowHandle owner, CefRefPtr<CefBrowser> browser);

    // The sign-in flow (D7XLogInWgFlow.cpp).
    bool StartRedirectServer(bool pkce);
    // Why a redirect result is not the one the waiting attempt needs (no
    // result at all, or another state); empty when it is. Not logged here:
    // any web page can make the player's browser send such requests without
    // end, and the receiver counts its refusals instead.
    QString WhyNotAwaited(const D7XSignIn::RedirectResult& redirect) const;
    bool LoginWithIdpUser(const QString& idpUserId, const QString& idpToken);
    bool CompleteLogin(const QString& idpUserId, const QString& idpToken, const QString& player);
    bool CheckPendingAgreements();
    void OpenGamerIdPage(const QString& signature);
    void FinishLogin(bool ok);
    void OnMemberLoginResult(const QString& uid, const QString& sessionKey);
    void OnGamerIdResult(const QString& player);
    void OnAgreementResult(const QString& url, const QString& agreement);
    // Loads a POST of a compact JSON body into the login browser's main frame.
    bool PostJsonToBrowser(const QString& url, const QByteArray& json);
    // Shows the browser page (switching and resizing when the selector shows).
    void ShowBrowserPage();
    // The provider the attempt dispatches on: the chosen id trimmed and
    // upper-cased, "TWITTER" read as "X" and "APPLE" as "SIGNIN_APPLE".
    QString ChosenProvider() const;

    QStackedLayout* m_stackedLayout = nullptr;
    D7XLogInSelectorWg* m_selector = nullptr;
    CefRefPtr<D7XCefClient> m_client;
    D7XCefBrowserWg* m_browserHost = nullptr;
    CefWindowHandle m_hostWindow = kNullWindowHandle;
    QString m_currentUrl;
    D7XRedirectHttpServer* m_redirectServer = nullptr;
    D7XOAuth2TokenExchanger* m_exchanger = nullptr;

    QString m_state;
    QString m_chosenIdpId;
    quint16 m_port = 0;
    QString m_pendingIdpUserId;
    QString m_pendingIdpToken;
    // A terms page of the running attempt waits for its consent. Set when the
    // page is opened, cleared when the attempt ends or a new one starts.
    std::atomic<bool> m_agreementPending{false};
};
