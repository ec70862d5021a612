/*
 * Checks the balloon tooltip's size hint for wrapped text before any width is set, its
 * click-through tooltip window flags, and where its pointer is drawn.
 */
#include "Source/Widget/D7XBalloonTooltipWg.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

TEST(BalloonTooltip, NeverShownBalloonMeasuresFor220Pixels)
{
    D7XBalloonTooltipWg balloon(nullptr);
    // Qt gives a never-shown window a default size; the width an owner has not
    // set yet is zero.
    balloon.resize(0, 0);
    ASSERT_LT(balloon.width(), 1);
    const QString text = QStringLiteral("Sign in with the account you use on your phone to keep your progress.");
    balloon.SetText(text);
    const QRect bounds = QFontMetrics(balloon.TextFont())
                             .boundingRect(QRect(0, 0, 220 - 16, 100000), Qt::TextWordWrap, text);
    // The hint wraps text at 220 minus 16 pixels of padding and adds 8, 12 and 8 pixels to the
    // text's height; with a zero width the 220 limit still applies.
    EXPECT_EQ(balloon.sizeHint(), QSize(16 + bounds.width(), bounds.height() + 8 + 12 + 8));
    EXPECT_LE(balloon.sizeHint().width(), 220);
}

TEST(BalloonTooltip, ClickThroughWithoutTakingFocus)
{
    D7XBalloonTooltipWg balloon(nullptr);
    EXPECT_TRUE(balloon.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(balloon.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(balloon.windowType(), Qt::ToolTip);
}

TEST(BalloonTooltip, PointerTipSitsAtPointerX)
{
    D7XBalloonTooltipWg balloon(nullptr);
    balloon.SetText(QStringLiteral("Help"));
    balloon.setFixedWidth(280);
    balloon.adjustSize();
    const QImage image = balloon.grab().toImage();
    const int tipRow = image.height() - 3; // inside the pointer, above its antialiased tip
    // On the row three up from the bottom, the pointer is opaque at PointerX and fully clear eight
    // pixels to the right.
    EXPECT_GT(image.pixelColor(balloon.PointerX(), tipRow).alpha(), 200);
    EXPECT_EQ(image.pixelColor(balloon.PointerX() + 8, tipRow).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // rounded corner
}
