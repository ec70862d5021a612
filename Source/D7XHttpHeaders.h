#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <map>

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
