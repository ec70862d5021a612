#pragma once

#include <QWebEngineView>

class CefBrowserCore;

// The browser's window: filters keys through the client's keyboard handler and
// asks its context-menu handler before a menu is shown.
class CefBrowserView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit CefBrowserView(QWidget* parent);
    void SetBrowser(CefBrowserCore* browser) { m_browser = browser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    CefBrowserCore* m_browser = nullptr;
};

// The Windows virtual-key code of a Qt key, 0 when it has none.
int CefWindowsKeyCode(int qtKey);
