#pragma once

#include "tests/support/ChildProcess.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace D7XTest {

inline QString DesktopFileValidator()
{
    return QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
}

// For EXPECT_TRUE: whether a desktop entry the programs wrote passes
// desktop-file-validate, with the validator's complaint as the failure message.
inline ::testing::AssertionResult IsValidDesktopFile(const QString& path)
{
    const QString tool = DesktopFileValidator();
    if (tool.isEmpty())
        return ::testing::AssertionFailure() << "desktop-file-validate is missing (desktop-file-utils, scripts/setup-deps)";
    const ChildResult result = RunChild(tool, {.arguments = {path}});
    const QByteArray complaint = result.standardOutput + result.standardError;
    // Hints are advice; errors and warnings are not.
    if (result.started && result.exitCode == 0 && !complaint.contains("error") && !complaint.contains("warning"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path.toStdString() << ": " << complaint.toStdString();
}

} // namespace D7XTest

// Expects the entry at `path` to pass desktop-file-validate; the test is
// skipped, and says why, only when the tool is not installed.
#define D7X_EXPECT_VALID_DESKTOP_FILE(path)                                                                    \
    do {                                                                                                       \
        if (D7XTest::DesktopFileValidator().isEmpty())                                                         \
            GTEST_SKIP() << "desktop-file-validate is missing (desktop-file-utils, scripts/setup-deps)";       \
        EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));                                                        \
    } while (false)
