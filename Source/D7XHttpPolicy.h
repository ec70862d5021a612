#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <map>
#include <string>

// The one place where a libcurl handle is set up. Every request and transfer
// of every program takes its TLS, trust, routing and time-out rules from here:
// peers and host names are always verified; the system CA store is trusted,
// plus one optional extra CA file (the sandbox's); an optional connect-to map
// sends host names to other addresses (the sandbox's ports) without touching
// what is verified.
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

    // curl_global_init, once per process; main calls it before any thread starts.
    static bool GlobalInit();

    // Replaces the process-wide options. Handles set up afterwards use them.
    static bool Configure(const Options& options);
    static Options Current();

    // Options from the environment, for tests, tools and the sandbox demo:
    //   D7X_EXTRA_CA_FILE  path of a PEM file of extra trusted CAs
    //   D7X_CONNECT_TO     connect-to entries separated by "," or ";"
    static Options FromEnvironment();

    // Sets the policy's options on a handle (after curl_easy_reset too). Returns
    // the first libcurl error; the handle must not be used when it fails.
    static CURLcode Apply(CURL* handle);

    // The same options for a caller that only needs the time-outs changed, such
    // as a sender that must finish within a close bound.
    static CURLcode Apply(CURL* handle, long connectTimeoutSeconds, long lowSpeedTimeSeconds);
};

// Response headers of one transfer, looked up without regard to case: HTTP/2
// sends every name in lower case. A new status line (a redirect, a 100
// Continue) starts a new set.
class D7XHttpHeaders
{
public:
    // Installs the collector on a handle; the object must outlive the transfer.
    CURLcode AttachTo(CURL* handle);

    void Clear();
    bool Contains(const QString& name) const;
    QString Value(const QString& name) const;
    QByteArray RawValue(const QString& name) const;
    int StatusCode() const { return m_statusCode; }

    // Feeds one header line as libcurl delivers it; public for the tests.
    void AddLine(const QByteArray& line);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    std::map<QString, QByteArray> m_values; // keys in lower case
    int m_statusCode = 0;
};
