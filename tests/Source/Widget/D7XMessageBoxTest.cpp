#include "Source/Widget/D7XMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The companion programs put names from outside into their boxes (the
// uninstaller a game's display name from the server): markup in the text
// shows as the characters it is and cannot rewrite the question.
TEST(MessageBoxTest, MarkupInTheTextShowsAsText)
{
    const QString text = QStringLiteral("Remove <b>Game</b><br><a href=\"https://evil.example/\">One</a>?");
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    bool seen = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            format = label->textFormat();
            shown = label->text();
            seen = true;
        }
        box->done(QMessageBox::No);
    });
    look.start();
    EXPECT_EQ(D7XMessageBox::Show(QMessageBox::Question, QStringLiteral("Uninstall game"), text,
                                  QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    ASSERT_TRUE(seen);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

} // namespace
