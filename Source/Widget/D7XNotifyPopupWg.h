#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// One desktop notification: a small dark popup with a game image, a title, a
// message and a close button. It fades in, stays, fades out and deletes itself;
// a click on it reports the game it is about.
class D7XNotifyPopupWg : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 80;
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 300;

    // Blocks in a local event loop while the image downloads.
    D7XNotifyPopupWg(const int& gameIdx, const QString& gameAppID, QString imgUrl, const QString& title,
                     const QString& msg);

    void ShowPopup(const QPoint& pos, int durationMs);

    int GameIndex() const { return m_gameIndex; }
    QString GameAppID() const { return m_gameAppID; }
    QPushButton* CloseButton() const { return m_closeButton; }
    QLabel* IconLabel() const { return m_iconLabel; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    QLabel* MessageLabel() const { return m_messageLabel; }
    // Whether the game image replaced the default one.
    bool HasGameImage() const { return m_hasGameImage; }

signals:
    void sig_ClickedNotifyPopup(int gameIdx, QString gameAppID);

public slots:
    void sl_OnBtnCloseUiState();
    void sl_OnBtnPressClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCloseImage(const QString& look);
    void FadeOutAndClose();

    QPushButton* m_closeButton = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    int m_gameIndex = 0;
    QString m_gameAppID;
    bool m_hasGameImage = false;
};
