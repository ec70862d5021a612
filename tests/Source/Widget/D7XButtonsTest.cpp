/*
 * Checks several small widgets by rendering them and watching their signals. Covered are the
 * icon-text button's fill per state, text placement and ellipsis, and a style that changes only
 * the small icon size. Also covered are a menu that opens under its tool button, the check-box
 * style's choice and drawing of images, and the input edit's Return handling. Pixel reads go
 * through grab, which paints the widget into an image.
 */
#include "Source/Widget/D7XIconTextButton.h"
#include "Source/Widget/D7XInputEdit.h"
#include "Source/Widget/D7XMenuIconStyle.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "Source/Widget/D7XSvgCheckBoxStyle.h"
#include "tests/Source/Widget/WidgetTestSupport.h"

#include <QCheckBox>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QImage>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds a 118 by 24 button with six state colours. The fill case sees the first colour when idle
// and the third when pressed.
D7XIconTextButton* MakeButton(QWidget* parent)
{
    auto* button = new D7XIconTextButton(parent);
    button->setFixedSize(118, 24);
    button->SetStateColors(QColor(QStringLiteral("#121212")), QColor(QStringLiteral("#282828")),
                           QColor(QStringLiteral("#383838")), QColor(QStringLiteral("#121212")),
                           QColor(QStringLiteral("#282828")), QColor(QStringLiteral("#383838")));
    return button;
}

// Samples the centre of the 118 by 24 button, clear of its outline.
QColor FillAt(QWidget* widget)
{
    return widget->grab().toImage().pixelColor(60, 12);
}

} // namespace

TEST(IconTextButton, FillFollowsStateButNotWhenDisabled)
{
    QCursor::setPos(1900, 1000); // away from the button
    QWidget window;
    D7XIconTextButton* button = MakeButton(&window);
    window.move(300, 300);
    window.show();
    EXPECT_EQ(FillAt(button), QColor(QStringLiteral("#121212")));
    button->setDown(true);
    EXPECT_EQ(FillAt(button), QColor(QStringLiteral("#383838")));
    button->setEnabled(false); // a disabled button paints the normal pair whatever its state
    EXPECT_EQ(FillAt(button), QColor(QStringLiteral("#121212")));
}

TEST(IconTextButton, TextStartsAtThePaddingWithoutAnIcon)
{
    QWidget window;
    D7XIconTextButton* button = MakeButton(&window);
    button->SetLeftPadding(30);
    button->SetTextColor(Qt::white);
    QFont font = button->TextFont();
    font.setPixelSize(18);
    button->SetTextFont(font);
    button->SetText(QStringLiteral("IIIIIIII"));
    window.show();
    const QImage image = button->grab().toImage();
    // -1 means no ink has been found yet; once set, it also ends the outer loop.
    int firstInk = -1;
    // Inside the outline: the dark fill, and the first light pixel is text.
    for (int x = 2; x < image.width() - 2 && firstInk < 0; ++x) {
        for (int y = 4; y < 20; ++y) {
            if (image.pixelColor(x, y).lightness() > 128) {
                firstInk = x;
                break;
            }
        }
    }
    // Ink must start at the 30-pixel padding, allowing up to four pixels of slack.
    EXPECT_GE(firstInk, 30);
    EXPECT_LE(firstInk, 34);
}

// A text longer than the button is cut with an ellipsis at a character, never
// clipped through one; WidthForText is the width that shows it whole.
TEST(IconTextButton, TextTooLongForTheButtonEndsInAnEllipsis)
{
    QWidget window;
    D7XIconTextButton* button = MakeButton(&window);
    // A 19-digit id wider than the button, as the next assertion confirms.
    const QString id = QStringLiteral("7203685477580912345");
    button->SetText(id);
    window.show();
    ASSERT_GT(button->WidthForText(), button->width());
    // U+2026 is the single-character ellipsis, and the cut text must still fit inside the text
    // rect.
    EXPECT_TRUE(button->ShownText().endsWith(QChar(0x2026))) << button->ShownText().toStdString();
    EXPECT_LE(QFontMetrics(button->TextFont()).horizontalAdvance(button->ShownText()), button->TextRect().width());

    // Sizing the button to WidthForText must be enough for the full id to show.
    button->setFixedWidth(button->WidthForText());
    EXPECT_EQ(button->ShownText(), id);
}

TEST(MenuIconStyle, FixesTheSmallIconSizeOnly)
{
    D7XMenuIconStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    // Only PM_SmallIconSize is overridden; any other metric, such as the button margin, comes from
    // the wrapped Fusion style.
    style.SetMenuIconSize(24);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ButtonMargin), style.baseStyle()->pixelMetric(QStyle::PM_ButtonMargin));
}

TEST(RepositionMenu, OpensUnderItsToolButtonOnly)
{
    QWidget window;
    auto* button = new QToolButton(&window);
    button->setGeometry(200, 10, 24, 24);
    auto* plain = new QWidget(&window);
    window.resize(400, 200);
    window.move(50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Anchored to a QToolButton, the menu ignores the exec point and opens at the button's
    // bottom-left plus the offset, here 27 pixels down. Anchored to a plain widget, it stays where
    // exec puts it.
    D7XRepositionMenu underButton(button, QPoint(0, 27));
    underButton.addAction(QStringLiteral("item"));
    // exec blocks in its own loop, so the close is queued beforehand to let the test continue.
    QTimer::singleShot(50, &underButton, &QMenu::close);
    underButton.exec(QPoint(5, 5));
    EXPECT_EQ(underButton.pos(), button->mapToGlobal(button->rect().bottomLeft()) + QPoint(0, 27));

    D7XRepositionMenu elsewhere(plain, QPoint(0, 27));
    elsewhere.addAction(QStringLiteral("item"));
    QTimer::singleShot(50, &elsewhere, &QMenu::close);
    elsewhere.exec(QPoint(300, 300));
    EXPECT_EQ(elsewhere.pos(), QPoint(300, 300));
}

TEST(SvgCheckBoxStyle, ImageByState)
{
    using S = QStyle;
    const struct
    {
        QStyle::State state;
        const char* image;
    } cases[] = {
        {S::State_None, "Img_Chk_Unchecked_Disabled.svg"},
        {S::State_On, "Img_Chk_Checked_Disabled.svg"},
        {S::State_Enabled | S::State_Sunken | S::State_MouseOver, "Img_Chk_Unchecked_Pressed.svg"},
        {S::State_Enabled | S::State_On | S::State_Sunken, "Img_Chk_Checked_Pressed.svg"},
        {S::State_Enabled | S::State_MouseOver, "Img_Chk_Unchecked_Hover.svg"},
        {S::State_Enabled | S::State_On | S::State_MouseOver, "Img_Chk_Checked_Hover.svg"},
        {S::State_Enabled, "Img_Chk_Unchecked_Normal.svg"},
        {S::State_Enabled | S::State_On, "Img_Chk_Checked_Normal.svg"},
    };
    // Without State_Enabled the disabled image is chosen whatever else is set. Sunken wins over
    // MouseOver, and State_On picks the checked variant.
    for (const auto& c : cases)
        EXPECT_EQ(D7XSvgCheckBoxStyle::IndicatorImageName(c.state), QString::fromLatin1(c.image));
}

TEST(SvgCheckBoxStyle, DrawsTheBoxAt96Dpi)
{
    D7XTest::UsePrivateProgramFolder();
    QWidget window;
    auto* box = new QCheckBox(QStringLiteral("Remember me"), &window);
    D7XSvgCheckBoxStyle style;
    box->setStyle(&style);
    box->setStyleSheet(QStringLiteral("color: #C4C4C4;"));
    box->setChecked(true);
    box->setGeometry(0, 0, 200, 30);
    window.show();
    // At this resolution the indicator is drawn at scale 1, and the label sits 16 pixels from it.
    EXPECT_DOUBLE_EQ(D7XSvgCheckBoxStyle::IndicatorScale(box), 1.0);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box), 16);
    // The checked image is a filled violet box.
    QStyleOptionButton option;
    option.initFrom(box);
    option.state |= QStyle::State_On;
    // Hover is cleared so the checked normal image is drawn rather than the hover one.
    option.state &= ~QStyle::State_MouseOver;
    option.rect = QRect(0, 0, 26, 26);
    QImage image(26, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, box);
    painter.end();
    // A pixel inside the box carries the fill, and the corner stays transparent.
    EXPECT_EQ(image.pixelColor(5, 13), QColor(QStringLiteral("#7C5CFF")));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(InputEdit, ReturnSubmitsTrimmedTextAndShiftReturnBreaksTheLine)
{
    D7XL::InputEdit edit;
    QSignalSpy submitted(&edit, &D7XL::InputEdit::submitted);

    edit.setPlainText(QStringLiteral("   "));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 0);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("   ")); // blanks stay, no line break added

    // Text is trimmed before it is submitted, and a submit empties the edit.
    edit.setPlainText(QStringLiteral("  hello  "));
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted.takeFirst().at(0).toString(), QStringLiteral("hello"));
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    edit.setPlainText(QStringLiteral("a"));
    // Puts the cursor after the a, so Shift+Return appends the break there.
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(submitted.size(), 0);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("a\n"));
}
