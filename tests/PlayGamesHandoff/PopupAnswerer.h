#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Plays the player for the hand-off program's popups. Every D7XCommonPopupWg
// shown while an answerer exists is recorded and answered with the next of the
// given answers (once they run out: OK on a one-button popup, Cancel on a
// two-button one). The answer comes on the GUI thread from inside the popup's
// own modal loop, so a worker blocked in Open gets it without the test sleeping.
class PopupAnswerer : public QObject
{
public:
    enum class Answer { Ok, Cancel, Escape, CloseFrame };

    struct Seen
    {
        QString title;
        QString message;
        QString okText;
        QString cancelText;
        bool cancelVisible = false;
        bool modal = false;
        const QObject* parent = nullptr;
    };

    explicit PopupAnswerer(QList<Answer> answers = {});
    ~PopupAnswerer() override;

    const QList<Seen>& Popups() const { return m_seen; }
    // Screenshots of the next popups, in order, saved under these names (see
    // D7XTest::SaveScreenshot) right before they are answered.
    void SetScreenshotNames(QStringList names) { m_screenshotNames = std::move(names); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Answer> m_answers;
    QList<Seen> m_seen;
    QStringList m_screenshotNames;
};

// Open as the decision flow calls it: from a thread that is not the GUI thread,
// while the GUI thread keeps its events going until the answer is there.
bool OpenPopupFromWorker(int type, const QString& message, const QString& title = {}, const QString& okText = {},
                         const QString& cancelText = {});
