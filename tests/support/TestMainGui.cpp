#include <QApplication>

#include <gtest/gtest.h>

// Widget suites: offscreen by default (ctest sets QT_QPA_PLATFORM), or under
// Xvfb when the suite asks for a real X server.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
