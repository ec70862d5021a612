/*
 * Checks that D7XCefBrowserWg reports its window handle and size through sig_BrowserResize when it
 * is shown, restored or resized, but not when it is minimised. It also checks that CefFindWindow
 * maps the handle back to the widget. The zero-margin layout makes the widget's size equal the
 * window's.
 */
#include "Source/CEF/D7XCefBrowserWg.h"
#include "Source/CEF/Engine/CefBrowser.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(D7XCefBrowserWgTest, ShowMinimiseRestoreAndResizeReportTheSizeToFill)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browserWidget = new D7XCefBrowserWg(&window);
    layout->addWidget(browserWidget);
    QSignalSpy spy(browserWidget, &D7XCefBrowserWg::sig_BrowserResize);
    window.resize(640, 480);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The show posts one report, sent after the layout settled.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The reports carry the handle, width and height; the test waits for the last one to show
        // 640x480.
        return !spy.isEmpty() && spy.last().at(1).toInt() == 640 && spy.last().at(2).toInt() == 480;
    }));
    EXPECT_EQ(spy.last().at(0).value<WId>(), browserWidget->WindowHandle());
    EXPECT_EQ(CefFindWindow(browserWidget->WindowHandle()), browserWidget);
    QTest::qWait(50);
    spy.clear();

    // Minimising must emit nothing.
    window.setWindowState(Qt::WindowMinimized);
    QTest::qWait(50);
    EXPECT_TRUE(spy.isEmpty());

    window.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }));
    QTest::qWait(50);
    // Restoring gives exactly one report once the 50 ms settle has passed.
    EXPECT_EQ(spy.size(), 1);
    spy.clear();

    window.resize(700, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy.first().at(1).toInt(), 700);
    EXPECT_EQ(spy.first().at(2).toInt(), 500);
}
