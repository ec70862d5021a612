/*
 * Keeps one launcher per user. AcquireMutex decides whether this start is the first. A later start
 * builds a message with BuildMessage and sends it with SendToRunningInstance, retrying while the
 * first one may still be starting. The first start's WakeUpChannel receives the message.
 * RequestFromMessage turns it back into a launch request, answers the sender, and then queues the
 * request to the receiver. BuildMessage and RequestFromMessage must stay mirror images: token
 * lines first, then quoted arguments or the wake-up text.
 */
#include "Source/D7XSingleInstance.h"

#include "Platform/LocalChannel.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XLaunchParams.h"
#include "Source/D7XSecretMask.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <unistd.h>

namespace D7XSingleInstance {

namespace {

// The three-quote form is how QProcess::splitCommand reads a literal quote.
QString QuoteArgument(const QString& argument)
{
    QString quoted = argument;
    // For example, a"b becomes "a"""b", which QProcess::splitCommand reads back as a"b.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray TokenLine(const char* variable, const QString& token)
{
    // A token that fails the plausibility check yields no line at all, so an empty or odd token
    // never enters the message.
    if (!D7XPlatform::ActivationToken::IsPlausible(token))
        return {};
    return QByteArray(variable) + '=' + token.toLatin1() + '\n';
}

// Takes the token lines ("<variable>=<token>") off the front of the text into
// `activation`.
QString TakeTokenLines(QString text, D7XPlatform::ActivationToken* activation)
{
    using D7XPlatform::ActivationToken;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // equals > end means the first "=" lies past the first line, so that line is not a token
        // line. Scanning stops there and the rest is returned as the command text.
        if (end < 0 || equals < 0 || equals > end)
            return text;
        const QStringView variable = QStringView(text).left(equals);
        QString* target = nullptr;
        if (variable == QLatin1String(ActivationToken::kXdgActivationTokenVariable))
            target = &activation->xdgActivationToken;
        else if (variable == QLatin1String(ActivationToken::kStartupIdVariable))
            target = &activation->startupId;
        else
            return text;
        const QString token = text.mid(equals + 1, end - equals - 1);
        // An implausible token's line is still consumed, but its value is dropped, which leaves
        // that activation field empty.
        if (ActivationToken::IsPlausible(token))
            *target = token;
        text = text.mid(end + 1);
    }
}

} // namespace

MutexResult AcquireMutex(D7XL::Handle* handle)
{
    *handle = D7XL::kNoHandle;
    D7XL::IPlatformUtils* platform = D7XL::IPlatformUtils::GetInstance();
    if (!platform)
        return MutexResult::Unavailable;
    if (platform->CreateNamedMutex(kMutexName, handle))
        return MutexResult::Acquired;
    // Only a lock held elsewhere means another launcher; a lock that cannot be
    // made at all (no private runtime folder) must not keep the launcher from
    // starting.
    if (platform->GetLastErrorCode() == EWOULDBLOCK)
        return MutexResult::AlreadyRunning;
    D7XLOG("[SingleInstance] no single-instance lock (%s); running without one",
           platform->GetLastErrorText().c_str());
    return MutexResult::Unavailable;
}

void ReleaseMutex(D7XL::Handle* handle)
{
    if (D7XL::IPlatformUtils* platform = D7XL::IPlatformUtils::GetInstance()) {
        platform->CloseNamedMutex(handle);
        return;
    }
    // The quit handler releases the platform interface before the last step
    // closes the mutex; the handle is the locked file's descriptor.
    if (*handle != D7XL::kNoHandle) {
        ::close(*handle);
        *handle = D7XL::kNoHandle;
    }
}

QByteArray BuildMessage(const QStringList& arguments, const D7XPlatform::ActivationToken& activation)
{
    using D7XPlatform::ActivationToken;
    // Token lines precede the arguments, so TakeTokenLines on the receiving side can strip them
    // from the front.
    const QByteArray tokens = TokenLine(ActivationToken::kXdgActivationTokenVariable, activation.xdgActivationToken)
                              + TokenLine(ActivationToken::kStartupIdVariable, activation.startupId);
    QStringList parts;
    for (const QString& argument : arguments) {
        if (!argument.isEmpty())
            parts.append(QuoteArgument(argument));
    }
    // Only non-empty arguments count, so a list of empty strings is sent as a plain wake-up.
    if (parts.isEmpty())
        return tokens + QByteArray(kWakeUpMessage);
    return tokens + parts.join(QLatin1Char(' ')).toUtf8();
}

bool RequestFromMessage(const QByteArray& message, D7XLaunchRequest* request)
{
    // A stateless decoder on the whole message means a truncated or invalid UTF-8 sequence sets
    // hasError. Such a message is refused, as is one containing a NUL byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = QString(decoder(message));
    if (decoder.hasError() || message.contains('\0'))
        return false;
    D7XPlatform::ActivationToken activation;
    const QString text = TakeTokenLines(whole, &activation).trimmed();
    D7XLaunchRequest parsed;
    if (text != QLatin1String(kWakeUpMessage)) { // the wake-up text is mode "normal", nothing else
        // A command line is parsed from an empty mode, so only what its arguments set applies. The
        // wake-up text keeps the default-constructed request.
        parsed.mode.clear();
        if (!D7XLaunchParams::HandleLaunchParams(QProcess::splitCommand(text), parsed))
            return false;
    }
    parsed.activation = activation;
    *request = parsed;
    return true;
}

bool SendToRunningInstance(const QStringList& arguments, int waitMs)
{
    const D7XPlatform::ActivationToken activation = D7XPlatform::ActivationToken::FromEnvironment();
    const QByteArray message = BuildMessage(arguments, activation);
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<QByteArray> reply;
    // The first instance listens only at the end of its start-up; keep trying
    // for a while so a quick second start is not lost.
    for (;;) {
        // Each try gets at least 100 ms. With waitMs 2000 and 1950 ms elapsed, the try still gets
        // 100 ms, not 50.
        const int left = static_cast<int>(qMax<qint64>(100, waitMs - elapsed.elapsed()));
        reply = D7XPlatform::SendLocalMessage(QLatin1String(kChannelName), message, left, kMaxMessageBytes);
        // Any reply ends the loop, even a refusal. Only a missing reply is retried, with a 100 ms
        // pause between tries.
        if (reply || elapsed.elapsed() >= waitMs)
            break;
        QThread::msleep(100);
    }
    // The start counts as handed over only when the reply is exactly kAccepted.
    const bool accepted = reply && *reply == QByteArray(WakeUpChannel::kAccepted);
    D7XLOG("[GPG-TRACE] IPC write msg=%s activation=%d written=%d elapsedMs=%lld",
           BuildMessage(D7XSecretMask::MaskSecretsEach(arguments)).constData(), activation.IsEmpty() ? 0 : 1,
           accepted ? 1 : 0, static_cast<long long>(elapsed.elapsed()));
    return accepted;
}

WakeUpChannel::WakeUpChannel(Receiver receiver, QObject* parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
}

WakeUpChannel::~WakeUpChannel()
{
    Close();
}

bool WakeUpChannel::Listen()
{
    // Listening again first drops any earlier server, so only one server exists per channel
    // object.
    Close();
    m_server = std::make_unique<D7XPlatform::LocalChannelServer>(QLatin1String(kChannelName), kMaxMessageBytes);
    // The handler's return value is the answer sent to the sender, kAccepted or kRefused.
    m_server->SetHandler([this](const QByteArray& message) { return OnMessage(message); });
    connect(m_server.get(), &D7XPlatform::LocalChannelServer::sig_Refused, this, [](const QString& reason) {
        D7XLOG("[SingleInstance] refused a wake-up connection: %s", qUtf8Printable(reason));
    });
    if (m_server->Listen())
        return true;
    D7XLOG("[SingleInstance] the wake-up channel cannot listen");
    // A failed server is discarded, so m_server is non-null only while listening.
    m_server.reset();
    return false;
}

void WakeUpChannel::Close()
{
    if (m_server)
        m_server->Close();
    m_server.reset();
}

QByteArray WakeUpChannel::OnMessage(const QByteArray& message)
{
    D7XLaunchRequest request;
    if (!RequestFromMessage(message, &request)) {
        D7XLOG("[SingleInstance] refused a wake-up message that is not text or names no valid game (%lld bytes)",
               static_cast<long long>(message.size()));
        return QByteArray(kRefused);
    }
    D7XLOG("[SingleInstance] launch request from another start: mode=%s cmd=%s game=%s activation=%d",
           qUtf8Printable(request.mode), qUtf8Printable(request.command), qUtf8Printable(request.gameId),
           request.activation.IsEmpty() ? 0 : 1);
    // The sender has its answer before the windows move.
    QPointer<WakeUpChannel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, request] {
            if (self && self->m_receiver)
                self->m_receiver(request);
        },
        Qt::QueuedConnection);
    return QByteArray(kAccepted);
}

} // namespace D7XSingleInstance
