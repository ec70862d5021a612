/*
 * Exercises D7XCommonPopupWg, a popup with a message and one or two buttons. PopupAnswerer answers
 * each popup as it appears with a scripted answer and records its title, message, button texts,
 * modality and whether cancel shows. OpenPopupFromWorker opens a popup and returns whether it was
 * accepted, and D7XCommonPopupWg::Open does the same on the GUI thread. Other tests check that
 * message markup stays plain text and that the form has a fixed layout.
 */
#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"
#include "tests/PlayGamesHandoff/PopupAnswerer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>


namespace {

using Answer = PopupAnswerer::Answer;

int PopupsAlive()
{
    // Closing a WA_DeleteOnClose widget only posts a deferred delete. Delivering those events
    // first keeps a closed popup out of the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<D7XCommonPopupWg*>(widget) != nullptr;
    return count;
}

// Without a translation the popup shows the keys of its buttons, and the title
// falls back to the launcher's name.
TEST(D7XCommonPopupWg, WorkerGetsThePlayersAnswerAsItWasGiven)
{
    // Only OK and Yes accept; Escape, No and the window frame reject. One-button popups hide
    // cancel. The unknown type 7 keeps both buttons, labelled plain Ok and Cancel instead of
    // translation keys.
    const struct
    {
        const char* name;
        int type;
        Answer answer;
        bool accepted;
        const char* ok;
        const char* cancel;
        bool cancelVisible;
    } cases[] = {
        {"one button, OK", D7XCommonPopupOneButton, Answer::Ok, true, "LAN_GPGGUARD_BUTTON_OK",
         "LAN_GPGGUARD_BUTTON_CANCEL", false},
        {"one button, Escape", D7XCommonPopupOneButton, Answer::Escape, false, "LAN_GPGGUARD_BUTTON_OK",
         "LAN_GPGGUARD_BUTTON_CANCEL", false},
        {"Yes", D7XCommonPopupTwoButtons, Answer::Ok, true, "LAN_GPGGUARD_BUTTON_YES", "LAN_GPGGUARD_BUTTON_NO", true},
        {"No", D7XCommonPopupTwoButtons, Answer::Cancel, false, "LAN_GPGGUARD_BUTTON_YES", "LAN_GPGGUARD_BUTTON_NO",
         true},
        {"closed by the window frame", D7XCommonPopupTwoButtons, Answer::CloseFrame, false,
         "LAN_GPGGUARD_BUTTON_YES", "LAN_GPGGUARD_BUTTON_NO", true},
        {"Escape", D7XCommonPopupTwoButtons, Answer::Escape, false, "LAN_GPGGUARD_BUTTON_YES",
         "LAN_GPGGUARD_BUTTON_NO", true},
        {"an unknown type keeps both buttons", 7, Answer::Ok, true, "Ok", "Cancel", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh answerer per case holds a single answer, so each pass must see exactly one
        // popup.
        PopupAnswerer player({c.answer});
        EXPECT_EQ(OpenPopupFromWorker(c.type, QStringLiteral("Install now?")), c.accepted);
        ASSERT_EQ(player.Popups().size(), 1);
        const PopupAnswerer::Seen& seen = player.Popups().first();
        EXPECT_EQ(seen.title, "Drevix Launcher");
        EXPECT_EQ(seen.message, "Install now?");
        EXPECT_EQ(seen.okText, c.ok);
        EXPECT_EQ(seen.cancelText, c.cancel);
        EXPECT_EQ(seen.cancelVisible, c.cancelVisible);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(PopupsAlive(), 0) << "a closed popup deletes itself";
    }
}

TEST(D7XCommonPopupWg, GivenTitleAndButtonTextsReplaceTheDefaults)
{
    // Answers are used in order: Ok for the first popup, Cancel for the second.
    PopupAnswerer player({Answer::Ok, Answer::Cancel});
    // A given title is shown exactly as passed.
    EXPECT_TRUE(OpenPopupFromWorker(D7XCommonPopupOneButton, "Url fallback failed!", "Alret"));
    EXPECT_FALSE(OpenPopupFromWorker(D7XCommonPopupTwoButtons, "Go on?", "Question", "Go", "Stop"));
    ASSERT_EQ(player.Popups().size(), 2);
    EXPECT_EQ(player.Popups()[0].title, "Alret");
    EXPECT_EQ(player.Popups()[0].message, "Url fallback failed!");
    EXPECT_EQ(player.Popups()[1].title, "Question");
    EXPECT_EQ(player.Popups()[1].okText, "Go");
    EXPECT_EQ(player.Popups()[1].cancelText, "Stop");
}

TEST(D7XCommonPopupWg, OnTheGuiThreadItRunsDirectly)
{
    PopupAnswerer player({Answer::Ok});
    // Called on the test's own GUI thread, Open shows the popup and returns its answer without a
    // worker.
    EXPECT_TRUE(D7XCommonPopupWg::Open(D7XCommonPopupTwoButtons, QStringLiteral("Here?")));
    EXPECT_EQ(player.Popups().size(), 1);
}

// Messages carry the server's words: markup in them shows as the characters it is.
TEST(D7XCommonPopupWg, MarkupInTheMessageShowsAsText)
{
    const QString message = QStringLiteral("[Result] <a href=\"https://evil.example/\">Install</a><br>now");
    // Empty title and button texts, so the defaults apply.
    auto* popup = new D7XCommonPopupWg(D7XCommonPopupOneButton, message, {}, {}, {});
    auto* label = popup->findChild<QLabel*>("labelMsg");
    ASSERT_TRUE(label);
    // With Qt::PlainText the tags and the link appear as literal characters.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), message);
    // It was never shown, so it is deleted directly instead of through close.
    delete popup;
}

TEST(D7XCommonPopupWg, FormKeepsItsSizesNamesAndFonts)
{
    auto* popup = new D7XCommonPopupWg(D7XCommonPopupOneButton, QStringLiteral("Message"), {}, {}, {});
    popup->show();
    EXPECT_EQ(popup->objectName(), "D7XCommonPopupWgClass");
    EXPECT_EQ(popup->size(), QSize(400, 200));
    // Equal minimum and maximum sizes stop the 400 by 200 popup from being resized.
    EXPECT_EQ(popup->minimumSize(), popup->maximumSize());
    EXPECT_TRUE(popup->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(popup->windowIcon().isNull());
    auto* label = popup->findChild<QLabel*>("labelMsg");
    auto* ok = popup->findChild<QPushButton*>("buttonOk");
    auto* cancel = popup->findChild<QPushButton*>("buttonCancel");
    ASSERT_TRUE(label && ok && cancel);
    EXPECT_EQ(label->height(), 120);
    EXPECT_EQ(label->font().pointSize(), 12);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(ok->size(), QSize(120, 40));
    EXPECT_EQ(ok->font().pointSize(), 12);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());
    EXPECT_FALSE(cancel->isVisible());
    // With the cancel button and its gap gone, the one button sits in the middle.
    EXPECT_NEAR(ok->geometry().center().x(), popup->width() / 2, 2);
    // close on a WA_DeleteOnClose popup schedules its deletion, and PopupsAlive delivers that.
    popup->close();
    EXPECT_EQ(PopupsAlive(), 0);
}

} // namespace
