/*
 * Answers popups for tests by filtering every application event. On each Show of a
 * D7XCommonPopupWg that has its OK and Cancel buttons and its message label, it records the popup
 * and queues a click for a later event-loop pass. The filter is installed for exactly the
 * answerer's lifetime, so only popups shown while it exists are seen. OpenPopupFromWorker opens a
 * popup on another thread and keeps this thread's events running until it returns, so an answerer
 * living on this thread can answer it.
 */
#include "tests/PlayGamesHandoff/PopupAnswerer.h"

#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"
#include "tests/Source/Widget/WidgetTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

PopupAnswerer::PopupAnswerer(QList<Answer> answers)
    : m_answers(std::move(answers))
{
    qApp->installEventFilter(this);
}

PopupAnswerer::~PopupAnswerer()
{
    qApp->removeEventFilter(this);
}

bool PopupAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    // Every path returns false, so the Show and all other events still reach their target
    // unchanged.
    if (event->type() != QEvent::Show)
        return false;
    auto* popup = qobject_cast<D7XCommonPopupWg*>(watched);
    if (!popup)
        return false;
    auto* ok = popup->findChild<QPushButton*>(QStringLiteral("buttonOk"));
    auto* cancel = popup->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
    auto* message = popup->findChild<QLabel*>(QStringLiteral("labelMsg"));
    // A popup missing any of these named children is ignored: neither recorded nor answered.
    if (!ok || !cancel || !message)
        return false;
    m_seen.append({popup->windowTitle(), message->text(), ok->text(), cancel->text(), cancel->isVisibleTo(popup),
                   popup->windowModality() == Qt::ApplicationModal, popup->parent()});
    const bool oneButton = !cancel->isVisibleTo(popup);
    Answer answer = m_answers.isEmpty() ? (oneButton ? Answer::Ok : Answer::Cancel) : m_answers.takeFirst();
    // Asking for Cancel on a one-button popup fails the test; Escape is sent instead so the popup
    // still gets an answer.
    if (answer == Answer::Cancel && oneButton) {
        ADD_FAILURE() << "no Cancel button to click on the popup \"" << message->text().toStdString() << "\"";
        answer = Answer::Escape;
    }
    // Answered once the popup's modal loop runs, as a player's click would be.
    QPointer<D7XCommonPopupWg> target = popup;
    const QString screenshot = m_screenshotNames.isEmpty() ? QString() : m_screenshotNames.takeFirst();
    // The popup is the timer's context and is also guarded by the QPointer, so a popup destroyed
    // before the timer fires gets no click.
    QTimer::singleShot(0, popup, [target, answer, screenshot] {
        if (!target)
            return;
        if (!screenshot.isEmpty()) {
            // The fade-in is still running: shoot the popup as it will look.
            const double opacity = target->windowOpacity();
            target->setWindowOpacity(1.0);
            D7XTest::SaveScreenshot(target, screenshot);
            target->setWindowOpacity(opacity);
        }
        switch (answer) {
        case Answer::Ok:
            // The buttons are looked up again by name because only the popup itself is guarded.
            QTest::mouseClick(target->findChild<QPushButton*>(QStringLiteral("buttonOk")), Qt::LeftButton);
            break;
        case Answer::Cancel:
            QTest::mouseClick(target->findChild<QPushButton*>(QStringLiteral("buttonCancel")), Qt::LeftButton);
            break;
        case Answer::Escape:
            QTest::keyClick(target.data(), Qt::Key_Escape);
            break;
        case Answer::CloseFrame:
            target->close();
            break;
        }
    });
    return false;
}

bool OpenPopupFromWorker(int type, const QString& message, const QString& title, const QString& okText,
                         const QString& cancelText)
{
    // launch::async runs Open on a new thread; every argument is copied into the lambda.
    std::future<bool> answer = std::async(std::launch::async, [=] {
        return D7XCommonPopupWg::Open(type, message, title, okText, cancelText);
    });
    // Polling with a zero wait keeps this thread processing events, and with them the answerer's
    // clicks, for up to 30 s.
    const bool answered = QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    EXPECT_TRUE(answered) << "the worker still waits for the popup's answer";
    // On a time-out get() is skipped, but the future from std::async still blocks in its
    // destructor until Open returns.
    return answered && answer.get();
}
