#include "Source/CEF/Engine/CefEngineLog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// What a page writes to its console reaches the engine's log: every control
// character is escaped as in the event log, so one event stays one line and
// nothing in it can steer a terminal that shows the file.
TEST(CefEngineLogTest, PageTextKeepsItsLineAndEscapesControlCharacters)
{
    D7XTest::TempFolder folder;
    CefEngineLog log(folder.filePath(QStringLiteral("cef_debug.log")), LOGSEVERITY_INFO);
    log.Write(LOGSEVERITY_WARNING,
              QStringLiteral("one\ntwo\rthree\tfour\x1b[31mred\x7f\u0085\u2028end ") + QStringLiteral("게임"));
    log.Write(LOGSEVERITY_VERBOSE, QStringLiteral("below the threshold"));

    const QByteArray written = folder.readFile(QStringLiteral("cef_debug.log"));
    ASSERT_TRUE(written.endsWith('\n'));
    const QList<QByteArray> lines = written.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 1) << written.toStdString();
    EXPECT_TRUE(lines[0].contains(":WARNING] ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QByteArray("one\\ntwo\\rthree\\tfour\\x1b[31mred\\x7f\\u0085\\u2028end ") +
                                  QStringLiteral("게임").toUtf8()))
        << lines[0].toStdString();
}

} // namespace
