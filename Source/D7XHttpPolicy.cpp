#include "Source/D7XHttpPolicy.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

struct CurlListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

struct X509StoreDeleter
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// What Apply hands to libcurl. libcurl keeps pointers to the connect-to list
// and the trust store, so a configuration stays alive for the process: handles
// set up under an older configuration may still be running.
struct AppliedConfiguration
{
    D7XHttpPolicy::Options options;
    CurlList connectTo;
    // System store + extra CAs, parsed once and shared by every connection:
    // parsing the system bundle for each new TLS connection costs tens of
    // milliseconds, which a download of many files pays again and again.
    TrustStore trust;
};

// Adds every certificate of a PEM text to the store; false when none was read.
bool AddPemCertificates(X509_STORE* store, const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++added;
        X509_free(certificate);
    }
    BIO_free(bio);
    ERR_clear_error(); // the end of the text reads as an error
    return added > 0;
}

CURLcode UseSharedTrust(CURL*, void* sslContext, void* configuration)
{
    X509_STORE* store = static_cast<const AppliedConfiguration*>(configuration)->trust.get();
    if (!store || X509_STORE_up_ref(store) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

std::mutex g_mutex;
std::vector<std::shared_ptr<const AppliedConfiguration>> g_history;
std::shared_ptr<const AppliedConfiguration> g_current;

QByteArray ReadSystemCaBundle()
{
    // libcurl knows the store it was built for; ask it rather than guess.
    const char* path = nullptr;
    CURL* probe = curl_easy_init();
    if (probe) {
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
    }
    QByteArray bundle;
    if (path) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::ReadOnly))
            bundle = file.readAll();
    }
    if (probe)
        curl_easy_cleanup(probe);
    return bundle;
}

std::shared_ptr<const AppliedConfiguration> Build(const D7XHttpPolicy::Options& options, bool* ok)
{
    *ok = true;
    auto configuration = std::make_shared<AppliedConfiguration>();
    configuration->options = options;

    curl_slist* list = nullptr;
    for (const QString& entry : options.connectTo) {
        const QByteArray text = entry.trimmed().toUtf8();
        if (text.isEmpty())
            continue;
        curl_slist* grown = curl_slist_append(list, text.constData());
        if (!grown) {
            *ok = false;
            break;
        }
        list = grown;
    }
    configuration->connectTo.reset(list);

    configuration->trust.reset(X509_STORE_new());
    if (!configuration->trust) {
        *ok = false;
        return configuration;
    }
    AddPemCertificates(configuration->trust.get(), ReadSystemCaBundle());
    if (!options.extraCaFile.isEmpty()) {
        QFile extra(options.extraCaFile);
        if (!extra.open(QIODevice::ReadOnly)) {
            *ok = false;
            return configuration;
        }
        const QByteArray extraPem = extra.readAll();
        if (!extraPem.contains("-----BEGIN CERTIFICATE-----")
            || !AddPemCertificates(configuration->trust.get(), extraPem)) {
            *ok = false;
            return configuration;
        }
    }
    return configuration;
}

std::shared_ptr<const AppliedConfiguration> CurrentConfiguration()
{
    std::lock_guard lock(g_mutex);
    if (!g_current) {
        bool ok = false;
        g_current = Build(D7XHttpPolicy::FromEnvironment(), &ok);
        g_history.push_back(g_current);
    }
    return g_current;
}

// Sets one configuration on a handle; the caller looked it up once, so the
// trust store, routing and limits always come from the same configuration.
CURLcode ApplyConfiguration(CURL* handle, const AppliedConfiguration& configuration, long connectTimeoutSeconds,
                            long lowSpeedTimeSeconds)
{
    if (!handle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    auto set = [handle](CURLoption option, auto value) { return curl_easy_setopt(handle, option, value); };
    CURLcode code = CURLE_OK;
    auto step = [&code](CURLcode result) {
        if (code == CURLE_OK)
            code = result;
    };

    step(set(CURLOPT_NOSIGNAL, 1L));
    step(set(CURLOPT_SSL_VERIFYPEER, 1L));
    step(set(CURLOPT_SSL_VERIFYHOST, 2L));
    step(set(CURLOPT_PROTOCOLS_STR, "https,http"));
    step(set(CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    step(set(CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds));
    step(set(CURLOPT_LOW_SPEED_LIMIT, configuration.options.lowSpeedLimitBytesPerSecond));
    step(set(CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSeconds));
    step(set(CURLOPT_ACCEPT_ENCODING, "")); // gzip and deflate through zlib
    if (configuration.connectTo)
        step(set(CURLOPT_CONNECT_TO, configuration.connectTo.get()));
    // Trust comes from the shared store alone: no CA file or folder is read per
    // connection. The configuration lives for the process, so the pointer stays
    // good for handles set up under it.
    step(set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)));
    step(set(CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
    step(set(CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrust));
    step(set(CURLOPT_SSL_CTX_DATA, const_cast<AppliedConfiguration*>(&configuration)));
    return code;
}

} // namespace

bool D7XHttpPolicy::GlobalInit()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

bool D7XHttpPolicy::Configure(const Options& options)
{
    bool ok = false;
    auto configuration = Build(options, &ok);
    if (!ok)
        return false;
    std::lock_guard lock(g_mutex);
    g_current = configuration;
    g_history.push_back(configuration);
    return true;
}

D7XHttpPolicy::Options D7XHttpPolicy::Current()
{
    return CurrentConfiguration()->options;
}

D7XHttpPolicy::Options D7XHttpPolicy::FromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Options options;
    options.extraCaFile = environment.value(QStringLiteral("D7X_EXTRA_CA_FILE"));
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    options.connectTo = environment.value(QStringLiteral("D7X_CONNECT_TO")).split(separators, Qt::SkipEmptyParts);
    return options;
}

CURLcode D7XHttpPolicy::Apply(CURL* handle)
{
    const auto configuration = CurrentConfiguration();
    return ApplyConfiguration(handle, *configuration, configuration->options.connectTimeoutSeconds,
                              configuration->options.lowSpeedTimeSeconds);
}

CURLcode D7XHttpPolicy::Apply(CURL* handle, long connectTimeoutSeconds, long lowSpeedTimeSeconds)
{
    return ApplyConfiguration(handle, *CurrentConfiguration(), connectTimeoutSeconds, lowSpeedTimeSeconds);
}

CURLcode D7XHttpHeaders::AttachTo(CURL* handle)
{
    Clear();
    CURLcode code = curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &D7XHttpHeaders::OnHeader);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    return code;
}

void D7XHttpHeaders::Clear()
{
    m_values.clear();
    m_statusCode = 0;
}

bool D7XHttpHeaders::Contains(const QString& name) const
{
    return m_values.count(name.toLower()) != 0;
}

QString D7XHttpHeaders::Value(const QString& name) const
{
    return QString::fromUtf8(RawValue(name));
}

QByteArray D7XHttpHeaders::RawValue(const QString& name) const
{
    const auto found = m_values.find(name.toLower());
    return found == m_values.end() ? QByteArray() : found->second;
}

void D7XHttpHeaders::AddLine(const QByteArray& rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.startsWith("HTTP/")) {
        Clear();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            m_statusCode = parts[1].toInt();
        return;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return;
    const QString name = QString::fromLatin1(line.left(colon).trimmed()).toLower();
    m_values[name] = line.mid(colon + 1).trimmed();
}

size_t D7XHttpHeaders::OnHeader(char* data, size_t size, size_t count, void* self)
{
    const size_t length = size * count;
    static_cast<D7XHttpHeaders*>(self)->AddLine(QByteArray(data, static_cast<qsizetype>(length)));
    return length;
}
