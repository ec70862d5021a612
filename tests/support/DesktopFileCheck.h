#pragma once

#include "tests/support/ChildProcess.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace D7XTest {

// desktop-file-validate's verdict on a desktop entry the programs wrote.
struct DesktopFileVerdict
{
    bool toolFound = false;
    bool valid = false;
    QByteArray complaint;
};

inline DesktopFileVerdict ValidateDesktopFile(const QString& path)
{
    DesktopFileVerdict verdict;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    verdict.toolFound = !tool.isEmpty();
    if (!verdict.toolFound)
        return verdict;
    const ChildResult result = RunChild(tool, {.arguments = {path}});
    verdict.complaint = result.standardOutput + result.standardError;
    // Hints are advice; errors and warnings are not.
    verdict.valid = result.started && result.exitCode == 0 && !verdict.complaint.contains("error")
                    && !verdict.complaint.contains("warning");
    return verdict;
}

} // namespace D7XTest

// Expects the entry at `path` to pass desktop-file-validate; the test is
// skipped, and says why, only when the tool is not installed.
#define D7X_EXPECT_VALID_DESKTOP_FILE(path)                                                                    \
    do {                                                                                                       \
        const QString d7xCheckedPath = (path);                                                                 \
        const D7XTest::DesktopFileVerdict d7xVerdict = D7XTest::ValidateDesktopFile(d7xCheckedPath);           \
        if (!d7xVerdict.toolFound)                                                                             \
            GTEST_SKIP() << "desktop-file-validate is missing (desktop-file-utils, scripts/setup-deps)";       \
        EXPECT_TRUE(d7xVerdict.valid) << d7xCheckedPath.toStdString() << ": " << d7xVerdict.complaint.toStdString(); \
    } while (false)
