#pragma once

#include "Source/D7XCappedBody.h"

#include <QObject>
#include <QString>

class QThread;
typedef void CURL;

// Turns the authorization code of an X or LINE sign-in into the provider's
// tokens: the OAuth 2.0 authorization-code grant with PKCE, posted to the
// provider's token endpoint. The login widget owns one exchanger, gives it the
// attempt's code verifier before the authorize page opens, and starts it when
// the redirect result arrives; the answer comes back through sig_TokenResult.
//
// The transfer is set up by the project's HTTP policy (verified TLS), runs
// without verbose output (it would print the code and the verifier), and only
// a 2xx answer counts: any other status is a failure, so an error body is never
// read as tokens. The answer is kept up to the limit of an API answer (after
// decoding): a token answer is a few hundred bytes, and an endless one fails.
class D7XOAuth2TokenExchanger : public QObject
{
    Q_OBJECT

public:
    static constexpr long kConnectTimeoutMs = 3000;
    static constexpr long kTotalTimeoutMs = 5000;

    explicit D7XOAuth2TokenExchanger(QObject* parent = nullptr);
    ~D7XOAuth2TokenExchanger() override;

    // Begins an exchange; false (and no signal) while one runs or for an empty code.
    bool Start(const QString& idpId, const QString& clientId, const QString& code, const QString& redirectUri);
    // Ends the exchange and its worker thread; safe to call more than once.
    void Finish();

    // The attempt's PKCE verifier; written by the login widget before the
    // provider's authorize page opens.
    void SetCodeVerifier(const QString& verifier) { m_codeVerifier = verifier; }
    const QString& CodeVerifier() const { return m_codeVerifier; }

    // The form of a token request, fully encoded, in the provider's order.
    static QByteArray BuildForm(const QString& idpId, const QString& code, const QString& clientId,
                                const QString& redirectUri, const QString& codeVerifier);
    // The token endpoint of "X" or "LINE"; empty for anything else.
    static QString TokenEndpoint(const QString& idpId);

signals:
    // true with the endpoint's 2xx answer (UTF-8); false with an error text:
    // the transfer's error, or "HTTP <status>" for any other answer.
    void sig_TokenResult(bool _result, QString _idpID, QString _resData);

private slots:
    void sl_ThreadStarted();

private:
    void Exchange();

    QThread* m_workerThread = nullptr;
    CURL* m_transfer = nullptr;
    D7XCappedBody m_responseBody;
    QString m_code;
    bool m_finished = false;
    QString m_idpId;
    QString m_redirectUri;
    QString m_clientId;
    QString m_codeVerifier;
};
