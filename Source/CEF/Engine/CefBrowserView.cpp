/*
 * Implements the browser's view widget and the Qt-to-Windows key code table. Key presses and
 * releases reaching any child widget of the view pass through one event filter, which turns them
 * into a CefKeyEvent and offers them to the client's keyboard handler; a true answer swallows the
 * key. A right click first asks the client's context-menu handler, and an emptied model suppresses
 * the menu. Until SetBrowser attaches a browser, keys and menus pass straight through to Qt
 * WebEngine.
 */
#include "Source/CEF/Engine/CefBrowserView.h"

#include "Source/CEF/Engine/CefBrowserCore.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

CefBrowserView::CefBrowserView(QWidget* parent) : QWebEngineView(parent)
{
    // Covers the children that exist when the view is constructed; widgets added later are caught
    // in childEvent.
    for (QObject* child : children())
        child->installEventFilter(this);
}

void CefBrowserView::childEvent(QChildEvent* event)
{
    // The page's input widget is created with the first page and replaced when
    // the renderer restarts; every one of them passes keys through the filter.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

bool CefBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    // Only key press and release are offered, and only once a browser is attached; every other
    // event goes to the base filter unchanged.
    if (m_browser && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        CefRefPtr<CefClient> client = m_browser->GetClient();
        CefRefPtr<CefKeyboardHandler> handler = client ? client->GetKeyboardHandler() : nullptr;
        if (handler) {
            CefKeyEvent cefEvent;
            // A press becomes RAWKEYDOWN and a release becomes KEYUP; no separate character event
            // is produced.
            cefEvent.type = event->type() == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
            // For example, Qt::Key_F5 gives 0x74, and an unmapped key gives 0.
            cefEvent.windows_key_code = CefWindowsKeyCode(keyEvent->key());
            cefEvent.native_key_code = static_cast<int>(keyEvent->nativeScanCode());
            const Qt::KeyboardModifiers modifiers = keyEvent->modifiers();
            if (modifiers & Qt::ShiftModifier)
                cefEvent.modifiers |= EVENTFLAG_SHIFT_DOWN;
            if (modifiers & Qt::ControlModifier)
                cefEvent.modifiers |= EVENTFLAG_CONTROL_DOWN;
            if (modifiers & Qt::AltModifier)
                cefEvent.modifiers |= EVENTFLAG_ALT_DOWN;
            const QString text = keyEvent->text();
            // The first UTF-16 unit of the typed text, so Shift+A gives 0x41; keys without text,
            // such as arrows, give 0.
            cefEvent.character = text.isEmpty() ? 0 : static_cast<char16_t>(text.at(0).unicode());
            bool isShortcut = false;
            // Returning true here stops the event before the page's input widget receives it.
            if (handler->OnPreKeyEvent(m_browser, cefEvent, keyEvent, &isShortcut))
                return true;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void CefBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    CefRefPtr<CefClient> client = m_browser ? m_browser->GetClient() : nullptr;
    CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
    if (handler) {
        // The standard menu is built only to count its actions; that count goes to the model and
        // the menu is deleted at once.
        QMenu* standard = createStandardContextMenu();
        CefRefPtr<CefMenuModel> model = new CefMenuModel(static_cast<size_t>(standard->actions().size()));
        delete standard;
        // The params carry the click position in the view's coordinates.
        handler->OnBeforeContextMenu(m_browser, m_browser->GetMainFrame(),
                                     new CefContextMenuParams(event->pos().x(), event->pos().y()), model);
        // The model only decides whether a menu appears: zero items swallows the event, while any
        // other count shows Qt's own standard menu below.
        if (model->GetCount() == 0) {
            event->accept();
            return;
        }
    }
    QWebEngineView::contextMenuEvent(event);
}

int CefWindowsKeyCode(int qtKey)
{
    // F1 through F24 are consecutive in both schemes, so F1 gives 0x70 and F12 gives 0x7B.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // Qt and Windows share ASCII codes for letters and digits
    switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // The shifted and unshifted characters of one physical key share its code, so both '+' and '='
    // give 0xBB, and the same holds for the pairs below.
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 0xBB; // the main keyboard's plus key
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Back: return 0xA6;
    case Qt::Key_Forward: return 0xA7;
    case Qt::Key_Refresh: return 0xA8;
    // Every key not listed, such as Meta or the keypad's own keys, gives 0.
    default: return 0;
    }
}
