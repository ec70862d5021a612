// Every menu of the launcher is the kit's dark menu: the tray's as much as the
// title bar's. Without a compositing manager (the offscreen platform has none,
// as a bare X server) the corners are square and painted: transparent corners
// would show black there.
#include "Source/Widget/D7XMenuStyle.h"
#include "Source/Widget/D7XSystemTrayWg.h"
#include "Source/Widget/D7XTitleBarWg.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

class MenuStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XTest::UsePrivateProgramFolder();
        // The menus' words as a player reads them (and screenshots show them).
        if (m_english.load(D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations/app_en_US.qm")))
            QCoreApplication::installTranslator(&m_english);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&m_english); }

    QTranslator m_english;

    // The menu as it shows, opened at (10, 10) and grabbed.
    static QImage Shown(QMenu* menu, const QString& screenshot)
    {
        QImage image;
        QTimer::singleShot(100, menu, [&] {
            image = menu->grab().toImage();
            D7XTest::SaveScreenshot(menu, screenshot);
            menu->close();
        });
        menu->exec(QPoint(10, 10));
        return image;
    }

    // The colour a rectangle of the image shows most.
    static QColor MostIn(const QImage& image, const QRect& rect)
    {
        const qreal ratio = image.devicePixelRatio();
        QHash<QRgb, int> counts;
        for (int x = rect.left(); x <= rect.right(); ++x)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                ++counts[image.pixel(int(x * ratio), int(y * ratio))];
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(most))
                most = it.key();
        return QColor::fromRgba(most);
    }

    static void ExpectKitMenu(QMenu* menu, const QString& screenshot)
    {
        SCOPED_TRACE(menu->objectName().toStdString());
        ASSERT_EQ(D7XUtils::KitMenuCornerRadius(), 0); // offscreen: no compositing manager
        EXPECT_FALSE(menu->testAttribute(Qt::WA_TranslucentBackground));
        const QImage image = Shown(menu, screenshot);
        ASSERT_FALSE(image.isNull());

        QAction* last = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                last = action;
        }
        ASSERT_NE(last, nullptr);
        const QColor panel = MostIn(image, menu->actionGeometry(last));
        EXPECT_EQ(panel.alpha(), 255);
        EXPECT_EQ(panel.name().toStdString(), "#1f2021");

        // Each corner is the panel's border, opaque: nothing for an X server
        // without a compositor to paint black.
        const int w = image.width() - 1;
        const int h = image.height() - 1;
        for (const QPoint& corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
            const QColor colour = image.pixelColor(corner);
            EXPECT_EQ(colour.alpha(), 255) << corner.x() << "," << corner.y();
            EXPECT_EQ(colour.name().toStdString(), "#343638") << corner.x() << "," << corner.y();
        }
    }
};

TEST_F(MenuStyleTest, TrayMenuIsTheKitsDarkMenu)
{
    QWidget owner;
    D7XSystemTrayWg tray(&owner);
    tray.Init();
    ExpectKitMenu(tray.TrayMenu(), QStringLiteral("tray-menu"));
}

TEST_F(MenuStyleTest, TitleBarMenusHaveSquarePaintedCornersWithoutACompositor)
{
    D7XTitleBarWg bar(nullptr);
    bar.show();
    ExpectKitMenu(bar.AccountMenu(), QStringLiteral("account-menu-corners"));
    ExpectKitMenu(bar.SetupMenu(), QStringLiteral("setup-menu-corners"));
}

// Where a compositing manager shows what lies behind a window, the corners are
// round; elsewhere square.
TEST(MenuStyleSheet, CornersFollowTheRadius)
{
    EXPECT_TRUE(D7XUtils::KitMenuStyleSheet(12).contains(QStringLiteral("border-radius: 12px; background-color: #1F2021")));
    EXPECT_TRUE(D7XUtils::KitMenuStyleSheet(0).contains(QStringLiteral("border-radius: 0px; background-color: #1F2021")));
    EXPECT_EQ(D7XUtils::KitMenuCornerRadius(), 0); // offscreen: no compositing manager
}

} // namespace
