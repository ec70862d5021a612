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
    // Why these options cannot be used; Apply refuses every handle then.
    QString error;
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
    if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) != CURLE_OK)
        path = nullptr;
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

std::shared_ptr<const AppliedConfiguration> Build(const D7XHttpPolicy::Options& options)
{
    auto configuration = std::make_shared<AppliedConfiguration>();
    configuration->options = options;

    curl_slist* list = nullptr;
    for (const QString& entry : options.connectTo) {
        const QByteArray text = entry.trimmed().toUtf8();
        if (text.isEmpty())
            continue;
        curl_slist* grown = curl_slist_append(list, text.constData());
        if (!grown) {
            configuration->error = QStringLiteral("cannot keep the connect-to entry %1").arg(entry);
            break;
        }
        list = grown;
    }
    configuration->connectTo.reset(list);
    if (!configuration->error.isEmpty())
        return configuration;

    configuration->trust.reset(X509_STORE_new());
    if (!configuration->trust) {
        configuration->error = QStringLiteral("cannot make a trust store");
        return configuration;
    }
    AddPemCertificates(configuration->trust.get(), ReadSystemCaBundle());
    if (!options.extraCaFile.isEmpty()) {
        QFile extra(options.extraCaFile);
        if (!extra.open(QIODevice::ReadOnly)) {
            configuration->error =
                QStringLiteral("cannot read the extra CA file %1: %2").arg(options.extraCaFile, extra.errorString());
            return configuration;
        }
        const QByteArray extraPem = extra.readAll();
        if (!extraPem.contains("-----BEGIN CERTIFICATE-----")
            || !AddPemCertificates(configuration->trust.get(), extraPem)) {
            configuration->error =
                QStringLiteral("the extra CA file %1 holds no PEM certificate").arg(options.extraCaFile);
            return configuration;
        }
    }
    return configuration;
}

void Install(std::shared_ptr<const AppliedConfiguration> configuration)
{
    // Called with g_mutex held.
    g_current = configuration;
    g_history.push_back(std::move(configuration));
}

std::shared_ptr<const AppliedConfiguration> CurrentConfiguration()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        Install(Build(D7XHttpPolicy::FromEnvironment()));
    return g_current;
}

long OrPolicy(long asked, long policy)
{
    return asked > 0 ? asked : policy;
}

// Sets one configuration on a handle; the caller looked it up once, so the
// trust store, routing and limits always come from the same configuration.
CURLcode ApplyConfiguration(CURL* handle, const AppliedConfiguration& configuration,
                            const D7XHttpPolicy::Transfer& transfer)
{
    if (!handle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    if (!configuration.error.isEmpty())
        return CURLE_SSL_CACERT_BADFILE;
    const D7XHttpPolicy::Options& options = configuration.options;
    D7XCurlOptions set(handle);
    set.Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L)
        // Plain http is never spoken: every peer is checked, redirects included.
        .Set(CURLOPT_PROTOCOLS_STR, "https")
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
        .Set(CURLOPT_FOLLOWLOCATION, transfer.followRedirects ? 1L : 0L)
        .Set(CURLOPT_MAXREDIRS, transfer.followRedirects ? D7XHttpPolicy::kMaxRedirects : 0L)
        .Set(CURLOPT_CONNECTTIMEOUT, OrPolicy(transfer.connectTimeoutSeconds, options.connectTimeoutSeconds))
        .Set(CURLOPT_LOW_SPEED_LIMIT,
             OrPolicy(transfer.lowSpeedLimitBytesPerSecond, options.lowSpeedLimitBytesPerSecond))
        .Set(CURLOPT_LOW_SPEED_TIME, OrPolicy(transfer.lowSpeedTimeSeconds, options.lowSpeedTimeSeconds))
        .Set(CURLOPT_ACCEPT_ENCODING, ""); // gzip and deflate through zlib
    if (configuration.connectTo)
        set.Set(CURLOPT_CONNECT_TO, configuration.connectTo.get());
    // Trust comes from the shared store alone: no CA file or folder is read per
    // connection. The configuration lives for the process, so the pointer stays
    // good for handles set up under it.
    set.Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr))
        .Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr))
        .Set(CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrust)
        .Set(CURLOPT_SSL_CTX_DATA, const_cast<AppliedConfiguration*>(&configuration));
    return set.Result();
}

} // namespace

bool D7XHttpPolicy::GlobalInit()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

bool D7XHttpPolicy::Configure(const Options& options)
{
    auto configuration = Build(options);
    if (!configuration->error.isEmpty())
        return false;
    std::lock_guard lock(g_mutex);
    Install(std::move(configuration));
    return true;
}

bool D7XHttpPolicy::ConfigureFromEnvironment()
{
    auto configuration = Build(FromEnvironment());
    const bool usable = configuration->error.isEmpty();
    std::lock_guard lock(g_mutex);
    Install(std::move(configuration));
    return usable;
}

QString D7XHttpPolicy::ConfigurationError()
{
    return CurrentConfiguration()->error;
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

bool D7XHttpPolicy::PermitsAddress(const QUrl& address)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty();
}

CURLcode D7XHttpPolicy::Apply(CURL* handle, const Transfer& transfer)
{
    const auto configuration = CurrentConfiguration();
    return ApplyConfiguration(handle, *configuration, transfer);
}

CURLcode D7XHttpPolicy::Apply(CURL* handle)
{
    return Apply(handle, Transfer());
}
