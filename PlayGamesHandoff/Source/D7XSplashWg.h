#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QProgressBar;

// The small frameless window shown while the decision flow runs: the
// background image gives it its shape, the logo sits on it and a busy bar runs
// below. Popups take it as their parent while it exists.
class D7XSplashWg : public QWidget
{
    Q_OBJECT
public:
    D7XSplashWg();
    ~D7XSplashWg() override;

    // The splash that exists now, or null. GUI thread only.
    static D7XSplashWg* Current();

    // Shows the splash, runs the decision flow on the global thread pool and
    // keeps the GUI thread's events (the popups) going until the flow is done;
    // returns the flow's exit code. GUI thread only.
    static int Process();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildForm();

    QPixmap m_background;
    QLabel* ObjLabelImage = nullptr;
    QProgressBar* ObjLabelProgress = nullptr;
};
