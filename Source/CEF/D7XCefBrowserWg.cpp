#include "Source/CEF/D7XCefBrowserWg.h"

#include "Source/CEF/Engine/CefBrowser.h"

#include <QMetaObject>
#include <QResizeEvent>

D7XCefBrowserWg::D7XCefBrowserWg(QWidget* parent) : QWidget(parent)
{
    // The engine knows this widget by its window handle (see CefWindowHandleFor);
    // it stays a plain widget so the browser's view composes with the window.
    qRegisterMetaType<WId>("WId");
}

D7XCefBrowserWg::~D7XCefBrowserWg()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

void D7XCefBrowserWg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit sig_BrowserResize(WindowHandle(), event->size().width(), event->size().height());
}

void D7XCefBrowserWg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (window() != this && window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    PostResize();
}

void D7XCefBrowserWg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        OnWindowStateChange();
    QWidget::changeEvent(event);
}

bool D7XCefBrowserWg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        OnWindowStateChange();
    return QWidget::eventFilter(watched, event);
}

void D7XCefBrowserWg::OnWindowStateChange()
{
    if (!(window()->windowState() & Qt::WindowMinimized) && isVisible())
        PostResize();
}

void D7XCefBrowserWg::PostResize()
{
    // Queued: the size is read when the call runs, after the layout settled.
    // A restore can bring both a state change and a show; one report covers both.
    if (m_resizePosted)
        return;
    m_resizePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resizePosted = false;
            emit sig_BrowserResize(WindowHandle(), width(), height());
        },
        Qt::QueuedConnection);
}

WId D7XCefBrowserWg::WindowHandle()
{
    return CefWindowHandleFor(this);
}
