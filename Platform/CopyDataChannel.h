#pragma once

#include "Platform/LocalChannel.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace D7XPlatform {

// Stands in for a message-only window that receives copy-data messages from
// other programs: the endpoint is named after the window class, a message
// carries a number (dwData) and a block of bytes, and the sender gets the
// window procedure's result back or nothing when no one answered in time.
// It rides on LocalChannel, so only processes of the same user reach it.
//
// On the wire: dwData as 8 bytes little-endian, then the bytes; the reply is
// the result as 8 bytes little-endian.
class CopyDataEndpoint : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<qint64(quint64 dwData, const QByteArray& payload)>;

    explicit CopyDataEndpoint(const QString& windowClass, QObject* parent = nullptr);

    // False when an endpoint of this class already answers or the runtime
    // folder cannot be used.
    bool Listen();
    void Close();
    bool IsListening() const;

    // Runs on the endpoint's thread; a malformed record answers 0 without it.
    void SetHandler(Handler handler);

signals:
    void sig_Refused(const QString& reason);

private:
    LocalChannelServer m_channel;
    Handler m_handler;
};

// Sends one record to the endpoint of `windowClass` and waits up to `timeoutMs`
// for the result. Empty when no endpoint answers in time. Do not call it on the
// thread that runs the endpoint: the endpoint could not answer.
std::optional<qint64> SendCopyData(const QString& windowClass, quint64 dwData, const QByteArray& payload,
                                   int timeoutMs);

// A text as the UTF-16 little-endian bytes with the terminating NUL that a
// wide-string copy-data payload carries, and back (the text up to its first NUL;
// empty for an odd number of bytes).
QByteArray ToUtf16Payload(const QString& text);
QString FromUtf16Payload(const QByteArray& payload);

} // namespace D7XPlatform
