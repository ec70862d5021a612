/*
 * Drives the frameless base window with synthetic mouse events and checks how it sorts a point
 * into a zone: three-pixel resize edges and corners, a title band that moves the window, or the
 * client area. A subclass records native move and resize requests instead of passing them on. Each
 * press can then be checked by the zone name from sig_MousePressEvent together with the request it
 * started. The fixture shows a 744 by 500 window and waits for exposure, because zones follow the
 * window's size and a window with no resize event classes every press as Client.
 */
#include "Source/Widget/D7XBaseWg.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records what the window would ask the window system to do.
class RecordingBaseWg : public D7XBaseWg
{
public:
    int moves = 0;
    // Edges passed to each StartNativeResize call, in call order.
    QList<Qt::Edges> resizes;

protected:
    // Overrides the window-system hooks so presses can be checked without the window really moving
    // or resizing.
    bool StartNativeMove() override
    {
        ++moves;
        return true;
    }
    bool StartNativeResize(Qt::Edges edges) override
    {
        resizes.append(edges);
        return true;
    }
};

// Builds a mouse event at a widget-local point with its matching global position and delivers it
// synchronously, so the window's reaction is visible on return.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void Press(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    Send(w, QEvent::MouseButtonPress, pos, button, button);
}

class BaseWgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(744, 500);
        window.move(100, 100);
        window.show();
        // The zone checks below rely on the window being on screen at exactly this size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.rect(), QRect(0, 0, 744, 500));
    }

    RecordingBaseWg window;
};

} // namespace

TEST(BaseWgBeforeResize, EveryPressIsClientAndNoCursorIsSet)
{
    RecordingBaseWg window; // never shown: no resize event yet
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    // Without zones, even the corners are Client and UpdateEdgeCursor reports no edge.
    for (const QPoint p : {QPoint(0, 0), QPoint(10, 10), QPoint(743, 499)}) {
        Press(&window, p);
        EXPECT_FALSE(window.UpdateEdgeCursor(p));
    }
    ASSERT_EQ(presses.size(), 3);
    for (const auto& args : presses)
        EXPECT_EQ(args.at(0).toString(), QStringLiteral("Client"));
    EXPECT_EQ(window.moves, 0);
    EXPECT_TRUE(window.resizes.isEmpty());
}

TEST_F(BaseWgTest, ResizeZoneTable)
{
    struct Case
    {
        QPoint point;
        const char* zone;
        Qt::Edges edges;
        Qt::CursorShape cursor;
    };
    const int W = 744, H = 500;
    // The table marks a three-pixel frame: columns 0 to 2 and W-3 to W-1, rows 0 to 2 and H-3 to
    // H-1, with 3 by 3 corners. For example, (3, 0) is just past the top-left corner, so it is
    // plain Top.
    const Case cases[] = {
        {{0, 0}, "TopLeft", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {{2, 2}, "TopLeft", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {{3, 0}, "Top", Qt::TopEdge, Qt::SizeVerCursor},
        {{W - 4, 2}, "Top", Qt::TopEdge, Qt::SizeVerCursor},
        {{W - 3, 0}, "TopRight", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {{W - 1, 2}, "TopRight", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {{0, 3}, "Left", Qt::LeftEdge, Qt::SizeHorCursor},
        {{2, H - 4}, "Left", Qt::LeftEdge, Qt::SizeHorCursor},
        {{W - 1, 200}, "Right", Qt::RightEdge, Qt::SizeHorCursor},
        {{W - 3, H - 4}, "Right", Qt::RightEdge, Qt::SizeHorCursor},
        {{0, H - 3}, "BottomLeft", Qt::LeftEdge | Qt::BottomEdge, Qt::SizeBDiagCursor},
        {{2, H - 1}, "BottomLeft", Qt::LeftEdge | Qt::BottomEdge, Qt::SizeBDiagCursor},
        {{3, H - 1}, "Bottom", Qt::BottomEdge, Qt::SizeVerCursor},
        {{W - 4, H - 3}, "Bottom", Qt::BottomEdge, Qt::SizeVerCursor},
        {{W - 3, H - 3}, "BottomRight", Qt::RightEdge | Qt::BottomEdge, Qt::SizeFDiagCursor},
        {{W - 1, H - 1}, "BottomRight", Qt::RightEdge | Qt::BottomEdge, Qt::SizeFDiagCursor},
    };
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        window.resizes.clear();
        Press(&window, c.point);
        // Each edge press must start exactly one native resize.
        ASSERT_EQ(window.resizes.size(), 1);
        EXPECT_EQ(window.resizes.first(), c.edges);
        // takeLast removes the press signal, so the next case reads only its own.
        EXPECT_EQ(presses.takeLast().at(0).toString(), QString::fromLatin1(c.zone));
        EXPECT_TRUE(window.UpdateEdgeCursor(c.point));
        EXPECT_EQ(window.cursor().shape(), c.cursor);
    }
    EXPECT_EQ(window.moves, 0);
}

TEST_F(BaseWgTest, TitleBandMovesAndTheRestIsClient)
{
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    Press(&window, {300, 62}); // the band reaches two pixels below the title height
    EXPECT_EQ(presses.takeLast().at(0).toString(), QStringLiteral("Title"));
    EXPECT_EQ(window.moves, 1);
    Press(&window, {300, 63});
    EXPECT_EQ(presses.takeLast().at(0).toString(), QStringLiteral("Client"));
    EXPECT_EQ(window.moves, 1);
    EXPECT_FALSE(window.UpdateEdgeCursor({300, 63}));
}

TEST_F(BaseWgTest, RightButtonPressEmitsNothing)
{
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    // Only the left button counts: a right press on the corner neither signals nor resizes.
    Press(&window, {0, 0}, Qt::RightButton);
    EXPECT_EQ(presses.size(), 0);
    EXPECT_TRUE(window.resizes.isEmpty());
}

TEST_F(BaseWgTest, DoubleClickTogglesOnlyInTheLeftTwoThirdsOfTheBand)
{
    QSignalSpy toggles(&window, &D7XBaseWg::sig_EventToggleWindowMaxNormal);
    QSignalSpy doubleClicks(&window, &D7XBaseWg::sig_MouseDoubleClickEvent);
    // 744 / 3 = 248 taken off the right: x 3 to 495, y 3 to 62.
    const struct
    {
        QPoint point;
        bool toggles;
    } cases[] = {{{3, 3}, true}, {{495, 62}, true}, {{496, 30}, false}, {{2, 30}, false}, {{100, 2}, false},
                 {{100, 63}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        const qsizetype togglesBefore = toggles.size();
        const qsizetype clicksBefore = doubleClicks.size();
        Send(&window, QEvent::MouseButtonDblClick, c.point, Qt::LeftButton, Qt::LeftButton);
        // Inside the area the double-click becomes a toggle and the plain double-click signal is
        // not sent; outside, only the plain signal is sent.
        EXPECT_EQ(toggles.size() - togglesBefore, c.toggles ? 1 : 0);
        EXPECT_EQ(doubleClicks.size() - clicksBefore, c.toggles ? 0 : 1);
    }
    EXPECT_FALSE(toggles.first().at(0).toBool()); // not maximised at that moment
}

TEST_F(BaseWgTest, MaximisedWindowRestoresByDragOnce)
{
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    QSignalSpy normalizeMoves(&window, &D7XBaseWg::sig_EventNormalizeMove);
    QSignalSpy moves(&window, &D7XBaseWg::sig_MouseMoveEvent);

    // An edge press of a maximised window starts nothing.
    Press(&window, {0, 0});
    EXPECT_EQ(presses.takeLast().at(0).toString(), QStringLiteral("Client"));
    EXPECT_TRUE(window.resizes.isEmpty());
    EXPECT_EQ(window.moves, 0);
    Send(&window, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(normalizeMoves.size(), 0); // the corner is outside the shrunk band

    // A press inside the shrunk band of a maximised window is still reported as Client, but it
    // arms the restore-by-drag.
    Press(&window, {200, 30});
    EXPECT_EQ(presses.takeLast().at(0).toString(), QStringLiteral("Client"));
    Send(&window, QEvent::MouseMove, {210, 35}, Qt::NoButton, Qt::LeftButton);
    Send(&window, QEvent::MouseMove, {220, 40}, Qt::NoButton, Qt::LeftButton);
    // The first band move after the arming press emits the single normalize signal rather than a
    // move signal, so only two of the three moves reach sig_MouseMoveEvent.
    EXPECT_EQ(normalizeMoves.size(), 1);
    EXPECT_EQ(moves.size(), 2); // the corner drag and the second move

    // The buttons' end of the band arms nothing.
    Press(&window, {window.width() - 50, 30});
    Send(&window, QEvent::MouseMove, {window.width() - 40, 35}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(normalizeMoves.size(), 1);
}

TEST_F(BaseWgTest, MaximiseThenRestoreGivesTheSameGeometry)
{
    const QRect normal = window.geometry();
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    // Maximising must change the geometry, or the restore comparison would pass without testing
    // anything.
    EXPECT_NE(window.geometry(), normal);
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.geometry(), normal);
    // The zones follow the restored size.
    EXPECT_EQ(window.ZoneRect(D7XBaseWg::BottomRight), QRect(QPoint(741, 497), QPoint(743, 499)));
}

TEST_F(BaseWgTest, FixedSizeWindowOnlyMoves)
{
    // With resizing off, the edge zones give way: the corner falls into the title band, hovering
    // sets no resize cursor, and a band double-click does not toggle.
    window.SetResizable(false);
    QSignalSpy presses(&window, &D7XBaseWg::sig_MousePressEvent);
    QSignalSpy toggles(&window, &D7XBaseWg::sig_EventToggleWindowMaxNormal);
    QSignalSpy doubleClicks(&window, &D7XBaseWg::sig_MouseDoubleClickEvent);

    Press(&window, {0, 0}); // corner inside the title band: a move, not a resize
    EXPECT_EQ(presses.takeLast().at(0).toString(), QStringLiteral("Title"));
    EXPECT_EQ(window.moves, 1);
    EXPECT_TRUE(window.resizes.isEmpty());

    Send(&window, QEvent::MouseMove, {0, 200}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    Send(&window, QEvent::MouseButtonDblClick, {100, 30}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(toggles.size(), 0);
    EXPECT_EQ(doubleClicks.size(), 1);
}

TEST_F(BaseWgTest, PaintReceiversDrawOverTheFrame)
{
    // The receiver paints after the frame, so its red square sits on top while an untouched pixel
    // stays black.
    QObject::connect(&window, &D7XBaseWg::sig_PaintEvent, &window, [this](QPaintEvent*) {
        QPainter painter(&window);
        painter.fillRect(QRect(10, 10, 20, 20), Qt::red);
    });
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::black));
}
