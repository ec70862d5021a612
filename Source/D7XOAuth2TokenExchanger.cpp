/*
 * Trades an authorization code for tokens at the X or LINE token endpoint through one libcurl form
 * POST. Start refuses a second exchange while the worker thread still runs, and also refuses an
 * empty code; otherwise it stores the inputs and starts a new QThread. That thread's started
 * signal runs sl_ThreadStarted, which calls Exchange only for X and LINE and then always calls
 * Finish. Exchange reports through sig_TokenResult. Finish does its work only once per Start: it
 * frees a libcurl handle that is still open, ends and deletes the thread, and also runs from the
 * destructor.
 */
#include "Source/D7XOAuth2TokenExchanger.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XServerEndpoints.h"

#include <QDebug>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <utility>
#include <vector>

namespace {

// The value is percent-encoded and the name is not, e.g. code "a b" gives "code=a%20b".
QByteArray FormField(const char* name, const QString& value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

D7XOAuth2TokenExchanger::D7XOAuth2TokenExchanger(QObject* parent) : QObject(parent) {}

D7XOAuth2TokenExchanger::~D7XOAuth2TokenExchanger()
{
    Finish();
}

bool D7XOAuth2TokenExchanger::Start(const QString& idpId, const QString& clientId, const QString& code,
                                    const QString& redirectUri)
{
    m_redirectUri = redirectUri;
    m_clientId = clientId;
    if (m_workerThread && m_workerThread->isRunning()) {
        qWarning() << "[OAuth2] Exchange already in progress";
        return false;
    }
    if (code.isEmpty())
        return false;
    m_finished = false;
    m_responseBody = D7XCappedBody();
    m_code = code;
    m_idpId = idpId;
    m_workerThread = new QThread();
    connect(m_workerThread, &QThread::started, this, &D7XOAuth2TokenExchanger::sl_ThreadStarted);
    m_workerThread->start(QThread::InheritPriority);
    return true;
}

void D7XOAuth2TokenExchanger::sl_ThreadStarted()
{
    // Any other provider id emits no sig_TokenResult: the thread is just finished.
    if (m_idpId == QLatin1String("X") || m_idpId == QLatin1String("LINE"))
        Exchange();
    Finish();
}

QString D7XOAuth2TokenExchanger::TokenEndpoint(const QString& idpId)
{
    const D7XServerEndpoints& endpoints = D7XServerEndpoints::Current();
    if (idpId == QLatin1String("X"))
        return QStringLiteral("https://") + endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::X) +
               ApiConstants::PathXOAuth2Token;
    if (idpId == QLatin1String("LINE"))
        return QStringLiteral("https://") + endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::LINE) +
               ApiConstants::PathLineOAuth2Token;
    return QString();
}

QByteArray D7XOAuth2TokenExchanger::BuildForm(const QString& idpId, const QString& code, const QString& clientId,
                                              const QString& redirectUri, const QString& codeVerifier)
{
    const QString grant = QStringLiteral("authorization_code");
    std::vector<QByteArray> fields;
    // Both providers get the same five fields, only in a different order; the fields are joined
    // with '&' below.
    if (idpId == QLatin1String("LINE"))
        fields = {FormField("grant_type", grant), FormField("code", code), FormField("redirect_uri", redirectUri),
                  FormField("client_id", clientId), FormField("code_verifier", codeVerifier)};
    else
        fields = {FormField("code", code), FormField("grant_type", grant), FormField("client_id", clientId),
                  FormField("redirect_uri", redirectUri), FormField("code_verifier", codeVerifier)};
    QByteArray form;
    for (const QByteArray& field : fields) {
        if (!form.isEmpty())
            form += '&';
        form += field;
    }
    return form;
}

void D7XOAuth2TokenExchanger::Exchange()
{
    m_transfer = curl_easy_init();
    if (!m_transfer) {
        emit sig_TokenResult(false, m_idpId, QStringLiteral("CURL init failed"));
        return;
    }
    const QByteArray url = TokenEndpoint(m_idpId).toUtf8();
    const QByteArray form = BuildForm(m_idpId, m_code, m_clientId, m_redirectUri, m_codeVerifier);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    // TLS, trust and routing come from the policy; the exchange adds its own
    // tighter time bounds. A handle whose set-up failed is never used.
    CURLcode code = D7XHttpPolicy::Apply(m_transfer);
    // POSTFIELDSIZE is set before COPYPOSTFIELDS, so libcurl copies exactly form.size() bytes, and
    // the local form can end with this method.
    const std::pair<CURLoption, long> numbers[] = {{CURLOPT_POST, 1L},
                                                   {CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size())},
                                                   {CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs},
                                                   {CURLOPT_TIMEOUT_MS, kTotalTimeoutMs},
                                                   {CURLOPT_NOSIGNAL, 1L},
                                                   {CURLOPT_VERBOSE, 0L}};
    // Each option is set only while every step before it succeeded, so the first failing code is
    // kept and curl_easy_perform is skipped.
    for (const auto& [option, value] : numbers) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(m_transfer, option, value);
    }
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_URL, url.constData());
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_COPYPOSTFIELDS, form.constData());
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_HTTPHEADER, headers);
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_ERRORBUFFER, errorBuffer);
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_WRITEFUNCTION, &D7XCappedBody::CurlWrite);
    if (code == CURLE_OK)
        code = curl_easy_setopt(m_transfer, CURLOPT_WRITEDATA, &m_responseBody);
    if (code == CURLE_OK)
        code = curl_easy_perform(m_transfer);

    // The status is read only after a completed transfer. The handle and the header list are freed
    // on every path from here on, before errorBuffer goes out of scope.
    long status = 0;
    if (code == CURLE_OK)
        curl_easy_getinfo(m_transfer, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(m_transfer);
    m_transfer = nullptr;
    curl_slist_free_all(headers);

    if (code != CURLE_OK) {
        QString error = errorBuffer[0] != '\0' ? QString::fromLatin1(errorBuffer)
                                               : QString::fromLatin1(curl_easy_strerror(code));
        // When the response body went over the cap, its own text replaces the libcurl message.
        if (m_responseBody.Exceeded())
            error = m_responseBody.ExceededText();
        qWarning() << "[OAuth2] Token request failed:" << error;
        emit sig_TokenResult(false, m_idpId, error);
        return;
    }
    // Any status outside 200–299 fails with text such as "HTTP 404", and the body is not passed
    // on.
    if (status < 200 || status > 299) {
        qWarning() << "[OAuth2] Token endpoint answered" << status;
        emit sig_TokenResult(false, m_idpId, QStringLiteral("HTTP %1").arg(status));
        return;
    }
    emit sig_TokenResult(true, m_idpId, QString::fromUtf8(m_responseBody.Bytes()));
}

void D7XOAuth2TokenExchanger::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // This handle is still set only if Exchange did not reach its own cleanup.
    if (m_transfer) {
        curl_easy_cleanup(m_transfer);
        m_transfer = nullptr;
    }
    if (m_workerThread) {
        if (m_workerThread->isRunning()) {
            m_workerThread->quit();
            // The thread runs nothing but its event loop: it ends at once.
            if (!m_workerThread->wait(200))
                m_workerThread->wait();
        }
        // The slot is disconnected before the thread is deleted, so a later Start connects only to
        // its own new thread.
        disconnect(m_workerThread, &QThread::started, this, &D7XOAuth2TokenExchanger::sl_ThreadStarted);
        delete m_workerThread;
        m_workerThread = nullptr;
    }
}
