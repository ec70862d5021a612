/*
 * Tests the painting helpers. SvgToPixmap must size its pixmap from the logical size times the
 * device pixel ratio, and LoadPixmap must read SVG at its own size and other formats through Qt. A
 * failed load must give a null pixmap. The rounded panel must fill with its own colour and leave
 * the painter's pen and brush as they were. ClearLayout must delete every widget and nested layout
 * while leaving the layout usable.
 */
#include "Source/Widget/D7XUtilsPainting.h"

#include "tests/support/TempFolder.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A solid red 30 by 20 picture with a 3:2 shape, so the centre pixel is red at any scale and a
// non-square request shows whether the shape is kept.
const QByteArray kRedSquareSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 30 20\">"
    "<rect x=\"0\" y=\"0\" width=\"30\" height=\"20\" fill=\"#ff0000\"/></svg>";

TEST(D7XUtilsPainting, SvgToPixmapRendersAtThePixelSizeOfTheRatio)
{
    D7XTest::TempFolder folder;
    const QString svg = folder.writeFile(QStringLiteral("Img_Close_Normal.svg"), kRedSquareSvg);
    // Pixel size is logical size times ratio, rounded: 15 × 1.25 = 18.75 gives 19, and 2 × 1.25 =
    // 2.5 gives 3. The 30 by 10 case at ratio 3 gives 90 by 30, so the requested shape wins over
    // the SVG's own 3:2.
    const struct
    {
        QSize logical;
        double ratio;
        QSize pixels;
    } cases[] = {
        {{16, 16}, 1.5, {24, 24}}, {{15, 15}, 1.25, {19, 19}}, {{30, 10}, 3.0, {90, 30}}, {{2, 2}, 1.25, {3, 3}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.ratio);
        const QPixmap pixmap = D7XUtils::SvgToPixmap(svg, entry.logical, entry.ratio);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), entry.pixels);
        // The pixmap carries the ratio, so Qt draws it at the logical size, not at its pixel size.
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), entry.ratio);
        const QImage image = pixmap.toImage();
        EXPECT_EQ(image.pixelColor(entry.pixels.width() / 2, entry.pixels.height() / 2), QColor(Qt::red));
    }

    // A missing file and a truncated document both give a null pixmap instead of a blank one.
    EXPECT_TRUE(D7XUtils::SvgToPixmap(folder.filePath(QStringLiteral("missing.svg")), {16, 16}, 3.0).isNull());
    const QString broken = folder.writeFile(QStringLiteral("broken.svg"), "<svg><rect");
    EXPECT_TRUE(D7XUtils::SvgToPixmap(broken, {16, 16}, 3.0).isNull());
}

TEST(D7XUtilsPainting, LoadPixmapReadsSvgAtItsOwnSizeAndOtherFormatsByQt)
{
    D7XTest::TempFolder folder;
    // With no size given, the SVG is drawn at the 30 by 20 its own width and height declare.
    const QPixmap svg = D7XUtils::LoadPixmap(folder.writeFile(QStringLiteral("a.svg"), kRedSquareSvg));
    EXPECT_EQ(svg.size(), QSize(30, 20));
    EXPECT_EQ(svg.toImage().pixelColor(15, 10), QColor(Qt::red));

    // The PNG is written with Qt's own encoder, so reading it back tests only the non-SVG branch
    // of LoadPixmap.
    QImage png(7, 5, QImage::Format_ARGB32);
    png.fill(Qt::blue);
    const QString pngPath = folder.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(png.save(pngPath));
    const QPixmap loaded = D7XUtils::LoadPixmap(pngPath);
    EXPECT_EQ(loaded.size(), QSize(7, 5));

    EXPECT_TRUE(D7XUtils::LoadPixmap(folder.writeFile(QStringLiteral("broken.svg"), "<svg><rect")).isNull());
    // A file that is neither SVG nor an image format Qt knows must also come back null.
    EXPECT_TRUE(D7XUtils::LoadPixmap(folder.writeFile(QStringLiteral("notes.txt"), "plain words")).isNull());
    EXPECT_TRUE(D7XUtils::LoadPixmap(folder.filePath(QStringLiteral("missing.png"))).isNull());
}

TEST(D7XUtilsPainting, RoundedPanelFillsInsideTheCornersAndKeepsPenAndBrush)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QPen pen(Qt::green, 3);
    const QBrush brush(Qt::yellow);
    painter.setPen(pen);
    painter.setBrush(brush);
    // Radius 12 on a 60 by 40 rectangle: the corners curve away, while the middle of each edge is
    // still filled.
    D7XUtils::PaintRoundedPanel(&painter, image.rect(), 12);
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush(), brush);
    painter.end();

    // The fill is the panel's own dark colour, not the yellow brush set on the painter, and the
    // 3-wide green pen leaves no mark even on the top edge.
    EXPECT_EQ(image.pixelColor(30, 20), QColor(0x1F, 0x20, 0x21));
    EXPECT_EQ(image.pixelColor(30, 0), QColor(0x1F, 0x20, 0x21)); // edge between the corners
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);                  // rounded-off corner
    EXPECT_EQ(image.pixelColor(59, 39).alpha(), 0);
}

TEST(D7XUtilsPainting, ClearLayoutDeletesWidgetsAndNestedLayouts)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    QPointer<QLabel> top = new QLabel(QStringLiteral("top"));
    layout->addWidget(top);
    // A spacer item holds neither a widget nor a layout, yet it must be removed too for the count
    // to reach zero.
    layout->addSpacing(10);
    auto* nested = new QHBoxLayout;
    QPointer<QLabel> left = new QLabel(QStringLiteral("left"));
    QPointer<QLabel> right = new QLabel(QStringLiteral("right"));
    nested->addWidget(left);
    nested->addWidget(right);
    auto* deeper = new QVBoxLayout;
    QPointer<QLabel> deepest = new QLabel(QStringLiteral("deepest"));
    deeper->addWidget(deepest);
    nested->addLayout(deeper);
    layout->addLayout(nested);
    // Layouts are QObjects, so a QPointer on the nested layout shows whether ClearLayout deleted
    // it as well as its widgets.
    QPointer<QObject> nestedGuard = nested;

    D7XUtils::ClearLayout(layout);

    EXPECT_EQ(layout->count(), 0);
    EXPECT_TRUE(top.isNull());
    EXPECT_TRUE(left.isNull());
    EXPECT_TRUE(right.isNull());
    EXPECT_TRUE(deepest.isNull());
    EXPECT_TRUE(nestedGuard.isNull());
    // The emptied layout still works.
    layout->addWidget(new QLabel(QStringLiteral("again")));
    EXPECT_EQ(layout->count(), 1);

    // A null layout must be accepted and ignored.
    D7XUtils::ClearLayout(nullptr);
}

} // namespace
