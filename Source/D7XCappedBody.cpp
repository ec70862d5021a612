/*
 * Counts the bytes of a server's answer against a limit and keeps them in memory; libcurl calls
 * CurlWrite, which passes each piece to Append, and Append stores it only if Take accepts it.
 */
#include "Source/D7XCappedBody.h"

bool D7XAnswerLimit::Take(std::size_t size)
{
    // Comparing with the room left, rather than m_taken + size, keeps the sum from overflowing.
    // For example, with limit 10, taken 8 and size 3, 3 > 2 refuses the piece, and m_exceeded
    // keeps refusing later pieces.
    if (m_exceeded || static_cast<qint64>(size) > m_limit - m_taken) {
        m_exceeded = true;
        return false;
    }
    m_taken += static_cast<qint64>(size);
    return true;
}

QString D7XAnswerLimit::ExceededText() const
{
    return QStringLiteral("the answer is larger than %1 bytes").arg(m_limit);
}

bool D7XCappedBody::Append(const char* data, std::size_t size)
{
    // A refused piece is not appended, so Bytes never holds more than the limit.
    if (!m_limit.Take(size))
        return false;
    m_bytes.append(data, static_cast<qsizetype>(size));
    return true;
}

std::size_t D7XCappedBody::CurlWrite(char* data, std::size_t size, std::size_t count, void* body)
{
    const std::size_t length = size * count;
    // Any other count than the one received makes libcurl end the transfer.
    return static_cast<D7XCappedBody*>(body)->Append(data, length) ? length : 0;
}
