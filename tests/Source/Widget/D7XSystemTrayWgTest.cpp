/*
 * Checks the tray widget's progress icon, its throttled redraw, its tooltip and image once
 * progress ends, the signals its clicks and menu entries raise, and the fallback used when no tray
 * host exists. Each test builds a fresh tray on a parent widget and calls Init after the program
 * folder is made private. Icon checks render at device ratio 3 and read back one pixel row, so a
 * bar width can be compared in logical pixels.
 */
#include "Source/Widget/D7XSystemTrayWg.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"
#include "tests/Source/Widget/WidgetTestSupport.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The progress bar row of the icon at its device resolution (ratio 3).
int BarWidthInLogicalPixels(const QIcon& icon, const QColor& bar)
{
    // At ratio 3 the 16-pixel icon is 48 device pixels wide, and row 13 * 3 + 1 = 40 lies inside
    // logical row 13, away from that row's edges.
    const QImage image = icon.pixmap(QSize(16, 16), 3.0).toImage();
    int width = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, 13 * 3 + 1) == bar)
            ++width;
    }
    // Each logical pixel covers three device pixels, so 24 counted pixels give 8, and a partly
    // covered logical pixel is dropped by the integer division.
    return width / 3;
}

QImage TrayImage(const QString& name)
{
    return D7XUtils::SvgToPixmap(D7XUtils::GetResourcePath() + QStringLiteral("Images/") + name, QSize(16, 16), 3.0)
        .toImage();
}

// The progress lines as a translation would give them.
class ProgressTranslator : public QTranslator
{
public:
    // Only the tray's context and three keys get text; returning empty for anything else counts as
    // no translation.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "D7XSystemTrayWg") != 0)
            return {};
        if (qstrcmp(source, "LAN_LAUNCHER_MAIN_0001") == 0)
            return QStringLiteral("Drevix Launcher");
        if (qstrcmp(source, "LAN_LAUNCHER_MAIN_0020") == 0)
            return QStringLiteral("%1 downloading %2%");
        if (qstrcmp(source, "LAN_LAUNCHER_MAIN_0021") == 0)
            return QStringLiteral("%1 paused at %2%");
        return {};
    }
    bool isEmpty() const override { return false; }
};

class SystemTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XTest::UsePrivateProgramFolder();
        tray.Init();
    }
    // Declared before tray, so it is destroyed after the tray that has it as parent.
    QWidget owner;
    D7XSystemTrayWg tray{&owner};
};

} // namespace

TEST_F(SystemTrayTest, ProgressBarWidths)
{
    const QColor green(QStringLiteral("#3AD16B"));
    // The widths match percent * 16 / 100 rounded down and clamped to 0..16: 6 gives 0.96 and so
    // 0, 7 gives 1.12 and so 1, 99 gives 15.84 and so 15, while -5 and 250 clamp to 0 and 16.
    const struct
    {
        int percent;
        int width;
    } cases[] = {{-5, 0}, {0, 0}, {6, 0}, {7, 1}, {50, 8}, {99, 15}, {100, 16}, {250, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(BarWidthInLogicalPixels(D7XSystemTrayWg::MakeProgressIcon(c.percent, 1), green), c.width);
    }
    const QColor amber(QStringLiteral("#FFC107"));
    // The second argument picks the bar colour: with 2, a 50 percent bar is drawn in the other
    // colour and none of the first remains.
    EXPECT_EQ(BarWidthInLogicalPixels(D7XSystemTrayWg::MakeProgressIcon(50, 2), amber), 8);
    EXPECT_EQ(BarWidthInLogicalPixels(D7XSystemTrayWg::MakeProgressIcon(50, 2), green), 0);
}

TEST_F(SystemTrayTest, RedrawsAtMostTwiceASecond)
{
    tray.SetDownloadProgress(true, 10, QStringLiteral("Game"), 0);
    EXPECT_EQ(tray.ProgressState(), 1); // state 0 while active means downloading
    EXPECT_FALSE(tray.IsRedrawPending()); // the first value is drawn at once
    QTest::qWait(100);
    // Arriving 100 ms after a drawn value, this one is held for the next redraw tick.
    tray.SetDownloadProgress(true, 20, QStringLiteral("Game"), 1);
    EXPECT_TRUE(tray.IsRedrawPending()); // waits for the next tick
    QTRY_VERIFY_WITH_TIMEOUT(!tray.IsRedrawPending(), 2000);
    // 20 * 16 / 100 is 3.2, so a 3-pixel bar shows that the held value, not the first, was drawn.
    EXPECT_EQ(BarWidthInLogicalPixels(tray.TrayIcon()->icon(), QColor(QStringLiteral("#3AD16B"))), 3);
}

TEST_F(SystemTrayTest, InactiveProgressRestoresThePlainIconAndTooltip)
{
    QTranslator* translator = new ProgressTranslator;
    QCoreApplication::installTranslator(translator);
    QEvent change(QEvent::LanguageChange);
    // The language change makes the tray fetch its strings again through the translator just
    // installed.
    QCoreApplication::sendEvent(&tray, &change);

    tray.SetDownloadProgress(true, 42, QStringLiteral("Legends %1 Saga"), 2);
    // The name's own %1 survives, so the name is not substituted a second time; state 2 selects
    // the paused line.
    EXPECT_EQ(tray.TrayIcon()->toolTip(), QStringLiteral("Drevix Launcher\nLegends %1 Saga paused at 42%"));
    tray.SetDownloadProgress(true, 43, QStringLiteral("Legends %1 Saga"), 1);
    EXPECT_EQ(tray.TrayIcon()->toolTip(), QStringLiteral("Drevix Launcher\nLegends %1 Saga downloading 43%"));

    // Ending progress drops the second tooltip line and shows the disabled image until
    // SetTrayState(0) brings back the normal one.
    tray.SetDownloadProgress(false, 43, QString(), 0);
    EXPECT_EQ(tray.TrayIcon()->toolTip(), QStringLiteral("Drevix Launcher"));
    EXPECT_EQ(tray.TrayIcon()->icon().pixmap(QSize(16, 16), 3.0).toImage(), TrayImage(QStringLiteral("Img_Tray_Disable.svg")));
    tray.SetTrayState(0);
    EXPECT_EQ(tray.TrayIcon()->icon().pixmap(QSize(16, 16), 3.0).toImage(), TrayImage(QStringLiteral("Img_Tray_Normal.svg")));

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST_F(SystemTrayTest, SingleClickAndOpenEntryReachTheWindow)
{
    QSignalSpy open(&tray, &D7XSystemTrayWg::sig_TrayActionOpen);
    // Trigger and DoubleClick each emit the open signal and Context does not, giving two
    // emissions.
    tray.sl_IconActivated(QSystemTrayIcon::Trigger);
    tray.sl_IconActivated(QSystemTrayIcon::DoubleClick);
    tray.sl_IconActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(open.size(), 2);
    ASSERT_NE(tray.OpenAction(), nullptr);
    EXPECT_TRUE(tray.TrayMenu()->actions().contains(tray.OpenAction()));
    tray.OpenAction()->trigger();
    EXPECT_EQ(open.size(), 3);

    QSignalSpy exit(&tray, &D7XSystemTrayWg::sig_TrayActionExit);
    tray.ExitAction()->trigger();
    EXPECT_EQ(exit.size(), 1);
    EXPECT_EQ(tray.TrayMenu()->objectName(), QStringLiteral("SystemTryMenu"));
}

TEST_F(SystemTrayTest, WithoutATrayAWindowIsMinimisedNotHidden)
{
    ASSERT_FALSE(D7XSystemTrayWg::IsTrayAvailable()); // the offscreen platform has no tray host
    QWidget window;
    window.show();
    D7XSystemTrayWg::HideToTrayOrMinimize(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
}
