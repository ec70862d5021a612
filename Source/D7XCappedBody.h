#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// How much of a server's answer may still come, for an answer kept anywhere
// (in memory, in a file): once the next piece would pass the limit, Take
// answers false, and keeps answering it.
class D7XAnswerLimit
{
public:
    explicit D7XAnswerLimit(qint64 limitBytes) : m_limit(limitBytes) {}

    bool Take(std::size_t size);
    bool Exceeded() const { return m_exceeded; }
    // Why the request failed once the limit was passed.
    QString ExceededText() const;

private:
    qint64 m_limit;
    qint64 m_taken = 0;
    bool m_exceeded = false;
};

// A server's answer read into memory, up to a limit. An answer that never ends
// (or a huge one) must fail the request, not take the program's memory: once
// the body would pass the limit, nothing more is kept and Append answers
// false, which makes libcurl end the transfer as failed.
class D7XCappedBody
{
public:
    // The API answers of the platform, the launcher API and the hand-off are
    // a few kilobytes; anything near this is not one of them.
    static constexpr qint64 kApiAnswerLimitBytes = 4 * 1024 * 1024;

    explicit D7XCappedBody(qint64 limitBytes = kApiAnswerLimitBytes) : m_limit(limitBytes) {}

    bool Append(const char* data, std::size_t size);
    // libcurl's write callback over a D7XCappedBody given as CURLOPT_WRITEDATA.
    static std::size_t CurlWrite(char* data, std::size_t size, std::size_t count, void* body);

    bool Exceeded() const { return m_limit.Exceeded(); }
    // Why the request failed once the limit was passed.
    QString ExceededText() const { return m_limit.ExceededText(); }
    const QByteArray& Bytes() const { return m_bytes; }

private:
    D7XAnswerLimit m_limit;
    QByteArray m_bytes;
};
