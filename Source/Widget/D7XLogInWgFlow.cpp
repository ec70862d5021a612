// One sign-in attempt of the login widget, from the selector's button to
// sig_ResultLogin. Most failures end the attempt silently: the player presses
// a button again.
#include "Source/Widget/D7XLogInWg.h"

#include "Platform/ExternalUrl.h"
#include "Source/D7XOAuth2TokenExchanger.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XRedirectHttpServer.h"
#include "Source/D7XSignInEndpoints.h"
#include "Source/D7XSignInRequests.h"
#include "Source/D7XUtilsCrypto.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>

namespace {

D7XPlatformApi* Api()
{
    return D7XPlatformApi::GetInstance();
}

} // namespace

QString D7XLogInWg::ChosenProvider() const
{
    return D7XSignIn::CanonicalProvider(m_chosenIdpId);
}

void D7XLogInWg::sl_ButtonClicked(QString _idpIdx, QString _idpID)
{
    m_chosenIdpId = _idpID;
    const IdpMap providers = Store()->GetIdentityProviders();
    const auto entry = providers.constFind(_idpIdx);
    if (entry == providers.cend()) {
        qWarning() << "[Login] Invalid IDP index:" << _idpIdx;
        return;
    }
    if (entry.value() != _idpID) {
        qWarning() << "[Login] IDP mismatch. idx=" << _idpIdx << "expected=" << entry.value() << "but got=" << _idpID;
        return;
    }
    // A new press abandons any attempt still waiting for its redirect or for
    // the consent to its terms. The receiver keeps its port: the abandoned
    // attempt's tab may still post there, and must meet this launcher, which
    // refuses it, rather than another user who bound the port meanwhile.
    m_state.clear();
    m_agreementPending = false;

    const QString provider = ChosenProvider();
    if (provider.isEmpty()) {
        qWarning() << "[Login] Unknown IDP:" << _idpID.trimmed().toUpper() << "(idx=" << _idpIdx << ")";
        return;
    }
    if (provider == QLatin1String("ZARN")) {
        OpenMemberLoginPage();
        if (m_stackedLayout)
            m_stackedLayout->setCurrentIndex((m_stackedLayout->currentIndex() + 1) % m_stackedLayout->count());
        sl_BrowserResize(0, 0, 0);
        return;
    }

    const bool pkce = D7XSignIn::UsesPkce(provider);
    if (!StartRedirectServer(pkce))
        return;
    const QString challenge = pkce ? D7XUtils::MakeCodeChallenge(m_exchanger->CodeVerifier()) : QString();
    const QUrl authorize(D7XSignIn::AuthorizeUrl(provider, m_state, challenge, GetLauncherBaseUrl()), QUrl::TolerantMode);
    if (!D7XPlatform::OpenExternalUrl(authorize))
        qWarning() << "[Login] The system browser could not be started";
}

bool D7XLogInWg::StartRedirectServer(bool pkce)
{
    if (!m_redirectServer)
        return false;
    quint16 port = 0;
    if (!m_redirectServer->Listen(port, GetLauncherBaseUrl()))
        return false;
    m_port = port;
    m_state = D7XSignIn::MakeOAuthState(port);
    // The verifier is a secret of its own: the state travels through the
    // browser and the redirect page, the verifier only in the token request.
    if (pkce)
        m_exchanger->SetCodeVerifier(D7XSignIn::MakeCodeVerifier());
    return true;
}

QString D7XLogInWg::WhyNotAwaited(const D7XSignIn::RedirectResult& redirect) const
{
    if (!redirect.valid)
        return QStringLiteral("not a sign-in result");
    if (m_state.isEmpty() || redirect.state != m_state)
        return QStringLiteral("its state does not match a waiting attempt");
    return {};
}

void D7XLogInWg::sl_ReceviedHttpServer(bool _result, QString _codeMsg)
{
    // Any local program can reach the receiver's port, and the tabs of
    // abandoned attempts post to it too: only a result that carries this
    // attempt's state may end the wait. The receiver has refused anything else
    // already, and told the log of it; it waits on for the browser's real
    // redirect. A connection that ran out of time ends nothing either.
    if (!_result)
        return;
    const D7XSignIn::RedirectResult redirect = D7XSignIn::ParseRedirectResult(_codeMsg);
    if (!WhyNotAwaited(redirect).isEmpty())
        return;
    // The state is good for one result only. The receiver keeps listening,
    // refusing everything, so the port stays out of other hands while tabs of
    // earlier attempts may still post to it.
    m_state.clear();

    const QString provider = ChosenProvider();
    if (provider == QLatin1String("TELEGRAM")) {
        const QString userId = D7XSignIn::TelegramUserId(redirect.tgAuthResult);
        if (!LoginWithIdpUser(userId, redirect.tgAuthResult))
            CompleteLogin(userId, redirect.tgAuthResult, QString());
        return;
    }
    if (provider == QLatin1String("GOOGLE") || provider == QLatin1String("FACEBOOK") ||
        provider == QLatin1String("SIGNIN_APPLE")) {
        const QString redirectUri =
            provider == QLatin1String("SIGNIN_APPLE") ? GetAppleRedirectUrl() : GetOAuthRedirectUrl();
        QString idpUserId;
        QString idpToken;
        if (!Api()->RequestIdpToken(m_chosenIdpId, redirect.code, redirectUri, idpUserId, idpToken)) {
            qWarning() << "[Login] The platform did not take the provider's code";
            return;
        }
        if (!LoginWithIdpUser(idpUserId, idpToken))
            CompleteLogin(idpUserId, idpToken, QString());
        return;
    }
    if (provider == QLatin1String("X") || provider == QLatin1String("LINE")) {
        const auto id = provider == QLatin1String("X") ? D7XSignInEndpoints::Provider::X
                                                        : D7XSignInEndpoints::Provider::Line;
        m_exchanger->Start(provider, D7XSignInEndpoints::Current().ClientId(id), redirect.code, GetOAuthRedirectUrl());
    }
}

void D7XLogInWg::sl_ExchangeAccessToken(bool _result, QString _idpID, QString _resData)
{
    if (!_result) {
        qWarning() << "[Login] The token exchange failed:" << _resData;
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(_resData.toUtf8());
    if (!document.isObject())
        return;
    const QString accessToken = document.object().value(QStringLiteral("access_token")).toString();
    QString userId;
    if (_idpID == QLatin1String("X"))
        D7XPlatformApi::RequestXUserId(accessToken, userId);
    else if (_idpID == QLatin1String("LINE"))
        D7XPlatformApi::RequestLineUserId(accessToken, userId);
    if (!LoginWithIdpUser(userId, accessToken))
        CompleteLogin(userId, accessToken, QString());
}

bool D7XLogInWg::LoginWithIdpUser(const QString& idpUserId, const QString& idpToken)
{
    m_pendingIdpUserId.clear();
    m_pendingIdpToken.clear();
    QString signature;
    if (!Api()->RequestIsGamerId(m_chosenIdpId, idpUserId, signature))
        return false;
    m_pendingIdpUserId = idpUserId;
    m_pendingIdpToken = idpToken;
    QTimer::singleShot(0, this, [this, signature] {
        ShowBrowserPage();
        OpenGamerIdPage(signature);
    });
    return true;
}

void D7XLogInWg::OpenGamerIdPage(const QString& signature)
{
    const auto info = Store()->GetLauncherInformation();
    PostJsonToBrowser(D7XSignIn::GamerIdPageUrl(info.ZarnProductMode), D7XSignIn::GamerIdBody(info, signature));
}

bool D7XLogInWg::CompleteLogin(const QString& idpUserId, const QString& idpToken, const QString& player)
{
    QString playerId;
    QString authorizationCode;
    QString authorization;
    QString codeVerifier;
    if (!Api()->RequestAuthIdp(m_chosenIdpId, idpUserId, idpToken, player, playerId, authorizationCode,
                               authorization, codeVerifier)) {
        qWarning() << "[Login] The platform sign-in failed";
        return false;
    }
    if (!Api()->RequestOAuthToken(m_chosenIdpId, idpUserId, playerId, authorizationCode, authorization,
                                  codeVerifier)) {
        qWarning() << "[Login] The platform token request failed";
        return false;
    }
    if (m_chosenIdpId == QLatin1String("FACEBOOK")) {
        auto user = Store()->GetAutoLoginInformation();
        user.ExclusiveAccessToken = idpToken;
        Store()->SetAutoLoginInformation(user, false);
        PlayerTokenMap tokens = Store()->GetJwtTokens();
        tokens[playerId].ExclusiveAccessToken = idpToken;
        Store()->SetJwtTokens(tokens);
    }
    if (Api()->RequestAgreementDetermineBasePlayer(playerId)) {
        if (!CheckPendingAgreements())
            FinishLogin(true);
    } else {
        qWarning() << "[Login] The platform's terms could not be fetched";
    }
    return true;
}

bool D7XLogInWg::CheckPendingAgreements()
{
    for (const auto& agreement : Store()->GetAgreements()) {
        if (!agreement.show)
            continue;
        Store()->SetAgreementPending(true);
        m_agreementPending = true;
        const QString url = agreement.url;
        QTimer::singleShot(0, this, [this, url] {
            ShowBrowserPage();
            LoadUrl(url);
        });
        return true;
    }
    return false;
}

void D7XLogInWg::OnMemberLoginResult(const QString& uid, const QString& sessionKey)
{
    if (!LoginWithIdpUser(uid, sessionKey))
        CompleteLogin(uid, sessionKey, QString());
}

void D7XLogInWg::OnGamerIdResult(const QString& player)
{
    if (m_stackedLayout)
        m_stackedLayout->setCurrentIndex(0);
    CompleteLogin(m_pendingIdpUserId, m_pendingIdpToken, player);
    m_pendingIdpUserId.clear();
    m_pendingIdpToken.clear();
}

void D7XLogInWg::OnAgreementResult(const QString& url, const QString& agreement)
{
    // Any page the login browser reaches can navigate to the consent address;
    // only the terms page this attempt opened may complete it.
    if (!m_agreementPending) {
        qWarning() << "[Login] A consent arrived with no terms waiting for it; ignored";
        return;
    }
    QString warning;
    if (!D7XSignIn::DecodeAgreement(agreement, &warning)) {
        qWarning().noquote() << warning;
        FinishLogin(false);
        return;
    }
    Store()->SetAgreementPending(false);
    if (Api()->RequestProvisionAddSetInfo(url))
        FinishLogin(true);
    else
        qWarning() << "[Login] The platform did not take the consent";
}

void D7XLogInWg::FinishLogin(bool ok)
{
    m_agreementPending = false;
    LoadUrl(QStringLiteral("about:blank"));
    if (m_stackedLayout && m_stackedLayout->currentIndex() != 0)
        ShowSelectorPage();
    emit sig_ResultLogin(ok);
}
