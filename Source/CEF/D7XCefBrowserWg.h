#pragma once

#include <QPointer>
#include <QWidget>

// The window that parents an embedded browser. It reports every moment
// the browser window must take a new size: on resize at once, and after being
// shown or restored once the layout has settled.
class D7XCefBrowserWg : public QWidget
{
    Q_OBJECT

public:
    explicit D7XCefBrowserWg(QWidget* parent);
    ~D7XCefBrowserWg() override;

    // The window handle the engine knows this widget by: the owner handle of
    // the browser it parents.
    WId WindowHandle();

signals:
    void sig_BrowserResize(WId winId, int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PostResize();
    void OnWindowStateChange();

    // A child widget hears of minimise and restore through its window.
    QPointer<QWidget> m_watchedWindow;
    bool m_resizePosted = false;
};
