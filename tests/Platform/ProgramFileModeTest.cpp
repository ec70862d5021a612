/*
 * Tests ProgramFileMode::Apply, which sets a file's execute bits from its content. A file that
 * starts with a full ELF magic or with "#!" gets mode 0755 less the process umask. Any other file
 * loses its execute bits and keeps its other bits. The tests also check that a symbolic link is
 * not followed and that a missing file fails with its name in the error text.
 */
#include "Platform/ProgramFileMode.h"

#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using D7XTest::TempFolder;

mode_t ModeOf(const QString& path)
{
    struct stat status {};
    // lstat, not stat, so a link's own mode is read. On failure it returns 07777, which no
    // expected mode equals, so the check fails.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

mode_t ProcessUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

struct Case
{
    const char* name;
    QByteArray content;
    mode_t before;
    bool program;
};

TEST(ProgramFileModeTest, TheContentDecidesWhetherAFileMayRun)
{
    // With umask 022 this is 0755; with umask 077 it is 0700.
    const mode_t programMode = 0755 & ~ProcessUmask();
    const Case cases[] = {
        {"elf", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(200, '\0'), 0644, true},
        {"script", "#!/bin/sh\necho hi\n", 0600, true},
        {"script-no-newline", "#!", 0644, true},
        {"data-that-was-executable", "plain bytes, no program", 0755, false},
        {"data", "{\"json\": true}", 0640, false},
        {"short", "#", 0755, false},
        {"elf-cut-short", "\x7f" "EL", 0755, false},
        {"empty", "", 0711, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const QString path = folder.writeFile(c.name, c.content);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0);
        QString error;
        ASSERT_TRUE(D7XPlatform::ProgramFileMode::Apply(path, &error)) << c.name << ": " << error.toStdString();
        // Data keeps its non-execute bits: 0755 becomes 0644 and 0711 becomes 0600.
        const mode_t expected = c.program ? programMode : (c.before & ~0111);
        EXPECT_EQ(ModeOf(path), expected) << c.name << std::oct << " got " << ModeOf(path);
    }
}

TEST(ProgramFileModeTest, ALinkAndItsTargetAreLeftAlone)
{
    TempFolder folder;
    const QString target = folder.writeFile("target", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));
    // Apply on the link succeeds, yet the target keeps 0600 even though its content is a script.
    EXPECT_TRUE(D7XPlatform::ProgramFileMode::Apply(link));
    EXPECT_EQ(ModeOf(target), 0600u);
}

TEST(ProgramFileModeTest, AMissingFileIsAnError)
{
    TempFolder folder;
    QString error;
    EXPECT_FALSE(D7XPlatform::ProgramFileMode::Apply(folder.filePath("absent"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("absent"))) << error.toStdString();
}

} // namespace
