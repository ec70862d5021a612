#include "Platform/DesktopIcon.h"

#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"

#include <QColor>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace D7XPlatform;

// A round badge on a transparent square, wider than high so the drawing must
// keep its proportions.
const QByteArray kBadge = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">
<ellipse cx="20" cy="10" rx="20" ry="10" fill="#7c5cff"/></svg>)";

TEST(DesktopIconTest, TheIconIsDrawnAtEverySizeIntoTheUsersThemeOnce)
{
    D7XTest::IsolatedUserData user;
    D7XTest::TempFolder source;
    const QString svg = source.writeFile("badge.svg", kBadge);

    bool changed = false;
    QString error;
    ASSERT_TRUE(DesktopIcon::Install("drevix-launcher", svg, &changed, &error)) << error.toStdString();
    EXPECT_TRUE(changed);
    for (const int size : DesktopIcon::kSizes) {
        const QString path = user.DataHome() + QString("/icons/hicolor/%1x%1/apps/drevix-launcher.png").arg(size);
        EXPECT_EQ(DesktopIcon::PathFor("drevix-launcher", size), path);
        const QImage icon(path);
        ASSERT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
        // Drawn, centred and not stretched: the middle is the badge's colour,
        // the top and bottom rows stay clear.
        EXPECT_EQ(QColor(icon.pixel(size / 2, size / 2)).name(), "#7c5cff") << size;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, 0)), 0) << size;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size - 1)), 0) << size;
    }

    // A second start finds everything in place; a damaged file is drawn again.
    ASSERT_TRUE(DesktopIcon::Install("drevix-launcher", svg, &changed));
    EXPECT_FALSE(changed);
    const QString damaged = DesktopIcon::PathFor("drevix-launcher", 48);
    ASSERT_TRUE(QFile::resize(damaged, 10));
    ASSERT_TRUE(DesktopIcon::Install("drevix-launcher", svg, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(QImage(damaged).size(), QSize(48, 48));
}

TEST(DesktopIconTest, NoIconWithoutAnImageOrAPlainName)
{
    D7XTest::IsolatedUserData user;
    D7XTest::TempFolder source;
    const QString svg = source.writeFile("badge.svg", kBadge);
    EXPECT_FALSE(DesktopIcon::Install("drevix-launcher", source.writeFile("not-an-image.svg", "text")));
    EXPECT_FALSE(DesktopIcon::Install("drevix-launcher", source.filePath("missing.svg")));
    EXPECT_FALSE(DesktopIcon::Install("../escape", svg));
    EXPECT_FALSE(DesktopIcon::Install("", svg));
    EXPECT_FALSE(QFile::exists(user.DataHome() + "/icons/hicolor/48x48/apps/drevix-launcher.png"));
}

} // namespace
