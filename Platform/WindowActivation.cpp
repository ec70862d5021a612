/*
 * Brings a window forward for a start that was handed a token. On Wayland, Prepare puts the XDG
 * activation token into the environment before the window is shown. On X11, Complete runs once the
 * window is visible. It sets _NET_STARTUP_ID on the window, sends _NET_ACTIVE_WINDOW to the root
 * with the start-up id's time stamp, then sends a "remove" startup message. Each X helper makes a
 * blocking round trip, and a failed reply turns into NONE, which makes the caller skip its step.
 */
#include "Platform/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

namespace D7XPlatform::WindowActivation {

namespace {

bool IsWayland()
{
    // A prefix test, so variants such as "wayland-egl" also count as Wayland.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // With no error pointer, a failed request gives a null reply, which becomes XCB_ATOM_NONE;
    // free on null does nothing.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    // The root is needed because the window manager listens for these client messages on the root
    // window.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
    free(geometry);
    return root;
}

// A startup-notification message: the text with its NUL, 20 bytes per client
// message, the first of type _NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO.
void SendStartupMessage(xcb_connection_t* connection, xcb_window_t root, xcb_window_t sender, const QByteArray& text)
{
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    // The terminating NUL is sent as part of the text. For example, 45 characters become 46 bytes
    // and go out as three events of 20, 20 and 6 bytes.
    const QByteArray bytes = text + '\0';
    for (qsizetype offset = 0; offset < bytes.size(); offset += 20) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = offset == 0 ? begin : more;
        // A short last chunk is padded with zeros because the event was cleared by the memset.
        std::memcpy(event.data.data8, bytes.constData() + offset, std::min<qsizetype>(20, bytes.size() - offset));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

void CompleteOnX11(QWindow* window, const QString& startupId)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // Under the xcb platform the window id is the X window itself.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE)
        return;
    const QByteArray startup = startupId.toLatin1();

    const xcb_atom_t startupIdAtom = Atom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    // The property is written only when both atoms could be interned; activation is still
    // attempted without it.
    if (startupIdAtom != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, startupIdAtom, utf8, 8,
                            static_cast<uint32_t>(startup.size()), startup.constData());

    // Source 1: an application's own request, judged by the start's time.
    const xcb_atom_t activeWindow = Atom(connection, "_NET_ACTIVE_WINDOW");
    if (activeWindow != XCB_ATOM_NONE) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = activeWindow;
        event.data.data32[0] = 1;
        // Without a "_TIME" part this is 0.
        event.data.data32[1] = StartupIdTimestamp(startupId);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }

    // The start is over: its busy pointer and task-bar placeholder go.
    SendStartupMessage(connection, root, id, QByteArrayLiteral("remove: ID=") + startup);
    // None of these requests waits for a reply, so the flush is what actually sends them.
    xcb_flush(connection);
}

} // namespace

void Prepare(const ActivationToken& token)
{
    // On X11, and when the token is empty, the environment is left as it is.
    if (IsWayland() && !token.xdgActivationToken.isEmpty())
        qputenv(ActivationToken::kXdgActivationTokenVariable, token.xdgActivationToken.toLatin1());
}

void Complete(QWindow* window, const ActivationToken& token)
{
    // Checks run cheapest first, and a non-xcb platform makes this a no-op.
    if (!window || !window->isVisible() || token.startupId.isEmpty()
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    CompleteOnX11(window, token.startupId);
}

quint32 StartupIdTimestamp(const QString& startupId)
{
    // The last "_TIME" is the one used. "app-42_TIME12345" gives 12345, while "_TIMEabc" or a
    // number too large for 32 bits fails toUInt and gives 0.
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

} // namespace D7XPlatform::WindowActivation
