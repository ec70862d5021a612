#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

// Sets libcurl options one after another and keeps the first failure: a handle
// whose set-up failed half-way must never be used, so callers look at Result()
// once, after the last option.
class D7XCurlOptions
{
public:
    explicit D7XCurlOptions(CURL* handle) : m_handle(handle), m_code(handle ? CURLE_OK : CURLE_FAILED_INIT) {}

    template <typename Value>
    D7XCurlOptions& Set(CURLoption option, Value value)
    {
        if (m_code == CURLE_OK)
            m_code = curl_easy_setopt(m_handle, option, value);
        return *this;
    }
    // Takes the result of a set-up step made elsewhere (the policy, a header list).
    D7XCurlOptions& Take(CURLcode code)
    {
        if (m_code == CURLE_OK)
            m_code = code;
        return *this;
    }

    bool Ok() const { return m_code == CURLE_OK; }
    CURLcode Result() const { return m_code; }

private:
    CURL* m_handle;
    CURLcode m_code;
};

// The one place where a libcurl handle is set up. Every request and transfer
// of every program takes its TLS, trust, routing, time-out and redirect rules
// from here: https only; peers and host names always verified; the system CA
// store is trusted, plus one optional extra CA file (the sandbox's); an
// optional connect-to map sends host names to other addresses (the sandbox's
// ports) without touching what is verified.
class D7XHttpPolicy
{
public:
    struct Options
    {
        // PEM file of extra trusted CAs, added to the system store.
        QString extraCaFile;
        // libcurl connect-to entries: "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT".
        QStringList connectTo;
        long connectTimeoutSeconds = 15;
        long lowSpeedLimitBytesPerSecond = 1024;
        long lowSpeedTimeSeconds = 30;
    };

    // What one kind of transfer asks of the policy. A limit left at 0 is the
    // policy's own.
    struct Transfer
    {
        long connectTimeoutSeconds = 0;
        long lowSpeedLimitBytesPerSecond = 0;
        long lowSpeedTimeSeconds = 0;
        // Files and manifests follow redirects (at most kMaxRedirects, to https
        // only); API requests take the answer they get.
        bool followRedirects = false;
    };
    static constexpr long kMaxRedirects = 30;

    // Whether an address (or a redirect's target) may be fetched at all: https
    // with a host, as every handle Apply sets up allows. For the one transfer
    // that does not run on libcurl (the widget kit's image loader, on Qt's
    // network stack with its disk cache), so it follows the same rule.
    static bool PermitsAddress(const QUrl& address);

    // curl_global_init, once per process; main calls it before any thread starts.
    static bool GlobalInit();

    // Replaces the process-wide options. Handles set up afterwards use them. On
    // false (an extra CA that cannot be read) nothing changes.
    static bool Configure(const Options& options);
    static Options Current();

    // Options from the environment, for tests, tools and the sandbox demo:
    //   D7X_EXTRA_CA_FILE  path of a PEM file of extra trusted CAs
    //   D7X_CONNECT_TO     connect-to entries separated by "," or ";"
    static Options FromEnvironment();
    // Makes the environment's options the process-wide ones. When they cannot be
    // used, they still replace the current ones and every later Apply fails:
    // running with less trust or routing than asked for would reach the wrong
    // peer or fail later with a misleading error.
    static bool ConfigureFromEnvironment();

    // Why the options in force cannot be used; empty when they can.
    static QString ConfigurationError();

    // Sets the policy's options on a handle (after curl_easy_reset too). Returns
    // the first libcurl error; the handle must not be used when it fails.
    static CURLcode Apply(CURL* handle, const Transfer& transfer);
    static CURLcode Apply(CURL* handle); // an API request: the policy's limits, no redirects
};
