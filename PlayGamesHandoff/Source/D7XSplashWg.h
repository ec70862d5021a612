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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildForm();

    QPixmap m_background;
    QLabel* ObjLabelImage = nullptr;
    QProgressBar* ObjLabelProgress = nullptr;
};
