/*
 * Carries a numeric tag and a byte payload over the local message channel. Each request is the tag
 * as 8 little-endian bytes followed by the payload, and each reply is one 8-byte little-endian
 * result. CopyDataEndpoint unpacks requests for its handler, SendCopyData packs them, and the
 * UTF-16 helpers turn text into and out of a zero-terminated little-endian payload.
 */
#include "Platform/CopyDataChannel.h"

#include <QtEndian>

namespace D7XPlatform {

namespace {

constexpr int kNumberBytes = 8;

QByteArray EncodeNumber(quint64 value)
{
    QByteArray bytes(kNumberBytes, Qt::Uninitialized);
    qToLittleEndian<quint64>(value, bytes.data());
    return bytes;
}

} // namespace

CopyDataEndpoint::CopyDataEndpoint(const QString& windowClass, QObject* parent)
    : QObject(parent), m_channel(windowClass)
{
    connect(&m_channel, &LocalChannelServer::sig_Refused, this, &CopyDataEndpoint::sig_Refused);
    m_channel.SetHandler([this](const QByteArray& message) -> QByteArray {
        // A record too short to hold the tag is refused and answered with 0, the same reply given
        // when no handler is set.
        if (message.size() < kNumberBytes) {
            emit sig_Refused(QStringLiteral("record shorter than its header"));
            return EncodeNumber(0);
        }
        const quint64 dwData = qFromLittleEndian<quint64>(message.constData());
        // The signed result travels as its bit pattern; SendCopyData casts it back, so -1 survives
        // the round trip.
        const qint64 result = m_handler ? m_handler(dwData, message.mid(kNumberBytes)) : 0;
        return EncodeNumber(static_cast<quint64>(result));
    });
}

bool CopyDataEndpoint::Listen()
{
    return m_channel.Listen();
}

void CopyDataEndpoint::Close()
{
    m_channel.Close();
}

bool CopyDataEndpoint::IsListening() const
{
    return m_channel.IsListening();
}

void CopyDataEndpoint::SetHandler(Handler handler)
{
    m_handler = std::move(handler);
}

std::optional<qint64> SendCopyData(const QString& windowClass, quint64 dwData, const QByteArray& payload,
                                   int timeoutMs)
{
    const std::optional<QByteArray> reply = SendLocalMessage(windowClass, EncodeNumber(dwData) + payload, timeoutMs);
    // No reply, or a reply of any length other than 8 bytes, counts as no answer.
    if (!reply || reply->size() != kNumberBytes)
        return std::nullopt;
    return static_cast<qint64>(qFromLittleEndian<quint64>(reply->constData()));
}

QByteArray ToUtf16Payload(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

QString FromUtf16Payload(const QByteArray& payload)
{
    if (payload.size() % 2 != 0)
        return QString();
    QString text;
    for (qsizetype i = 0; i + 1 < payload.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(payload[i])
                                                    | (static_cast<unsigned char>(payload[i + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace D7XPlatform
