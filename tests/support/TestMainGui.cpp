#include <QApplication>

#include <gtest/gtest.h>

// Widget suites: offscreen by default, or under Xvfb when the environment says
// otherwise. The default matters for ctest's test discovery too, which runs the
// suite to list its tests without the tests' environment.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
