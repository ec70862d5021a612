/*
 * Tests for OpenExternalUrl. The D7X_URL_OPENER environment variable points it at a test program
 * that stands in for the opener. The tests check that the address reaches that program as one
 * untouched argument, that empty or scheme-less addresses are refused, and that the opener
 * inherits only the standard streams.
 */
#include "Platform/ExternalUrl.h"

#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace D7XPlatform {
namespace {

TEST(ExternalUrl, TheConfiguredOpenerGetsTheAddressAsOneArgument)
{
    D7XTest::TempFolder folder;
    const QString record = folder.filePath(QStringLiteral("opened"));
    const QString opener = folder.filePath(QStringLiteral("opener.sh"));
    // Writes how many arguments it got and each on a line of its own.
    folder.writeFile(QStringLiteral("opener.sh"),
                     QStringLiteral("#!/bin/sh\n{ echo $#; for a in \"$@\"; do echo \"$a\"; done; } > '%1.tmp'\n"
                                    "mv '%1.tmp' '%1'\n")
                         .arg(record)
                         .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("D7X_URL_OPENER", opener.toUtf8());

    // Spaces, a semicolon, an ampersand and $( ) must survive as a single argument, with no shell
    // splitting.
    const QUrl url(QStringLiteral("https://store.localhost/page?a=1&b=two words;$(touch x)"));
    ASSERT_TRUE(OpenExternalUrl(url));
    // The opener runs asynchronously, so the test polls for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    // The URLs are compared as QUrl, so two spellings of the same address count as equal.
    EXPECT_EQ(QUrl(QString::fromUtf8(lines[1])), url);

    EXPECT_FALSE(OpenExternalUrl(QUrl()));
    EXPECT_FALSE(OpenExternalUrl(QUrl(QStringLiteral("no-scheme"))));
    qunsetenv("D7X_URL_OPENER");
}

// The opener gets none of the descriptors the program holds.
TEST(ExternalUrl, TheOpenerInheritsOnlyTheStandardStreams)
{
    // A descriptor above the standard three is held while the opener starts, so inheriting it
    // would be caught.
    const D7XTest::InheritableDescriptor programFile;
    ASSERT_GT(programFile.fd(), 2);
    D7XTest::TempFolder folder;
    const QString opener = folder.filePath(QStringLiteral("opener"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(opener));
    qputenv("D7X_URL_OPENER", opener.toUtf8());
    const bool opened = OpenExternalUrl(QUrl(QStringLiteral("https://store.localhost/page")));
    qunsetenv("D7X_URL_OPENER");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(D7XTest::StandInInheritedOnlyStandardStreams(opener));
    D7XTest::EndStandInGames(opener);
}

} // namespace
} // namespace D7XPlatform
