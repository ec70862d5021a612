#pragma once

#include "Platform/IPlatformUtils.h"
#include "Source/D7XLaunchRequest.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace D7XPlatform {
class LocalChannelServer;
}

// Only one launcher runs per user. The first start holds the lock-file mutex
// "MyUniqueLauncherMutex" and listens on the wake-up channel
// "D7XLauncherIpcChannel"; a later start hands its arguments (or a plain
// wake-up) to it over that channel and ends.
//
// The channel is a local socket only this user can reach (the peer's uid is
// checked), one capped, length-framed message per connection, so two quick
// senders never merge and a huge message is refused. The arguments travel
// quoted, so an argument holding a blank reaches the first instance whole.
// The second start's activation token travels ahead of them, so the window it
// asks for can come to the front.
namespace D7XSingleInstance {

inline constexpr char kMutexName[] = "MyUniqueLauncherMutex";
inline constexpr char kChannelName[] = "D7XLauncherIpcChannel";
inline constexpr char kWakeUpMessage[] = "DrevixLauncherWakeUp";
// A command line is short; anything near this is not one of ours.
inline constexpr qint64 kMaxMessageBytes = 16 * 1024;
// A second each for reaching the running launcher and for it taking the
// message, so a busy first instance does not lose a start.
inline constexpr int kSendTimeoutMs = 2000;

enum class MutexResult {
    Acquired,       // this is the first instance; the handle is held
    AlreadyRunning, // another launcher holds it
    Unavailable,    // no lock could be made (no runtime folder): run alone
};

// Takes the single-instance mutex. The handle is kNoHandle unless Acquired.
MutexResult AcquireMutex(D7XL::Handle* handle);
void ReleaseMutex(D7XL::Handle* handle);

// The message a second instance sends: the arguments, each quoted so that
// QProcess::splitCommand restores it exactly, or the wake-up text when there
// are none. Empty arguments carry nothing and are left out. Each token of
// `activation` comes first as a line "<variable>=<token>" (XDG_ACTIVATION_TOKEN,
// DESKTOP_STARTUP_ID); a command line never starts so, its arguments being quoted.
QByteArray BuildMessage(const QStringList& arguments,
                        const D7XPlatform::ActivationToken& activation = D7XPlatform::ActivationToken());

// The launch request a message asks for: the token lines fill its activation
// (a token that is not plausible is dropped); of the rest, the wake-up text
// (blanks around it allowed) is a plain wake-up with mode "normal", anything
// else is split back into arguments and parsed as a command line starting
// from an empty request. False, with the request untouched, for a message that
// is not UTF-8 text or whose game id is refused (D7XLaunchParams::HandleLaunchParams).
bool RequestFromMessage(const QByteArray& message, D7XLaunchRequest* request);

// The second instance's side: sends the message with this process's activation
// token, retrying the connection until `waitMs` has passed (the first instance
// may still be starting). True when the running launcher took it.
bool SendToRunningInstance(const QStringList& arguments, int waitMs = kSendTimeoutMs);

// The first instance's side: listens on the channel and hands every accepted
// message to `receiver` on the thread this object lives on, after the sender
// has had its answer.
class WakeUpChannel : public QObject
{
    Q_OBJECT

public:
    using Receiver = std::function<void(const D7XLaunchRequest&)>;

    explicit WakeUpChannel(Receiver receiver, QObject* parent = nullptr);
    ~WakeUpChannel() override;

    // Removes a leftover socket of an ended launcher and listens.
    bool Listen();
    // Stops listening and removes the socket, so the next start can listen.
    void Close();

    // Answers to the sender.
    static constexpr char kAccepted[] = "1";
    static constexpr char kRefused[] = "0";

private:
    QByteArray OnMessage(const QByteArray& message);

    Receiver m_receiver;
    std::unique_ptr<D7XPlatform::LocalChannelServer> m_server;
};

} // namespace D7XSingleInstance
