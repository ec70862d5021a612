/*
 * Collects a libcurl transfer's response headers into a map keyed by lower-cased name, plus the
 * status code. AttachTo registers the static OnHeader with this object as its user data. libcurl
 * then calls it once per header line. AddLine either restarts the set at a status line or stores
 * the pair, and a repeated name keeps its last value.
 */
#include "Source/D7XHttpHeaders.h"

#include <QList>

CURLcode D7XHttpHeaders::AttachTo(CURL* handle)
{
    // Clearing first lets one collector serve successive transfers.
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
    // Returning the full length tells libcurl the line was consumed; any other count aborts the
    // transfer.
    return length;
}
