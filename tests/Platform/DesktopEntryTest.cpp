/*
 * Tests for DesktopEntry, which writes, reads and parses desktop entry files. Values such as name,
 * URL and exec arguments are escaped on the way out and unescaped on the way in, with control
 * characters dropped. The tests check that a hostile name or URL cannot add keys or groups, that
 * the file is marked executable and passes an outside desktop-file check, and that Exec arguments
 * with shell and quoting characters come back exactly. They also check that Parse reads only the
 * [Desktop Entry] group and refuses input without it or with an unsupported type.
 */
#include "Platform/DesktopEntry.h"

#include "tests/support/DesktopFileCheck.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using D7XPlatform::DesktopEntry;
using D7XTest::TempFolder;

// Each line contributes the text before its first '=', so "Name=A=B" gives "Name". Lines with no
// '=', or starting with '=', such as group headers, add nothing.
QStringList KeysOf(const QByteArray& content)
{
    QStringList keys;
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.append(QString::fromUtf8(line.left(equals)));
    }
    return keys;
}

TEST(DesktopEntryTest, HostileNameAddsNoKeyAndValidates)
{
    TempFolder folder;
    DesktopEntry entry;
    entry.type = DesktopEntry::Type::Link;
    // The name packs a newline, a carriage return, a group header, a tab and a backslash into one
    // value, and the URL carries a newline followed by a fake key.
    entry.name = QStringLiteral("Game\nExec=/bin/rm -rf ~\r\n[Desktop Entry]\tX\\y");
    entry.comment = QStringLiteral("Drevix Launcher");
    entry.url = QStringLiteral("drevixlauncher://Open/app\nExec=evil");
    const QString path = folder.filePath("Game.desktop");
    ASSERT_TRUE(WriteDesktopEntryFile(path, entry));

    const QByteArray content = folder.readFile("Game.desktop");
    // Exactly these five keys in this order means neither injected "Exec=" became a key of its
    // own.
    EXPECT_EQ(KeysOf(content), (QStringList{"Type", "Version", "Name", "Comment", "URL"}));
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    EXPECT_EQ(content.count("\n["), 0); // no second group
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));
    EXPECT_TRUE(QFileInfo(path).isExecutable());

    const std::optional<DesktopEntry> read = D7XPlatform::ReadDesktopEntryFile(path);
    ASSERT_TRUE(read.has_value());
    // After reading back, the control characters are gone and the backslash is a single backslash
    // again.
    EXPECT_EQ(read->name, QStringLiteral("GameExec=/bin/rm -rf ~[Desktop Entry]X\\y"));
    EXPECT_EQ(read->Target(), QStringLiteral("drevixlauncher://Open/appExec=evil"));
}

TEST(DesktopEntryTest, EscapesValues)
{
    // For each case, escaping gives the expected text, and unescaping that text gives the raw
    // value with its control characters stripped.
    const struct
    {
        QString raw;
        QString escaped;
    } cases[] = {
        {"plain", "plain"},
        {"back\\slash", "back\\\\slash"},
        {" leading blank", "\\sleading blank"},
        {"line\nbreak\ttab\x1b", "linebreaktab"},
        {QString::fromUtf8("한국어 \u0085게임"), QString::fromUtf8("한국어 게임")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntry::EscapeValue(c.raw), c.escaped) << c.raw.toStdString();
        EXPECT_EQ(DesktopEntry::UnescapeValue(c.escaped), DesktopEntry::StripControlCharacters(c.raw));
    }
}

TEST(DesktopEntryTest, ExecArgumentsRoundTripAndValidate)
{
    // The first argument holds spaces, quotes, a dollar sign, backticks, a backslash and a percent
    // sign, and the last argument is empty.
    const QStringList arguments{QStringLiteral("/opt/My Games/run \"x\" $HOME `id` \\ 100%"), QStringLiteral("--flag"),
                                QString()};
    const QString exec = DesktopEntry::JoinExecArguments(arguments);
    EXPECT_EQ(DesktopEntry::SplitExecArguments(exec), arguments);
    // An argument with special characters is quoted, with the quote, dollar, backtick and
    // backslash escaped by a backslash. A percent sign is doubled, and an empty argument becomes
    // "".
    EXPECT_EQ(exec, QStringLiteral(R"("/opt/My Games/run \"x\" \$HOME \`id\` \\ 100%%" --flag "")"));

    TempFolder folder;
    DesktopEntry entry;
    entry.type = DesktopEntry::Type::Application;
    entry.name = QStringLiteral("Drevix Launcher");
    entry.exec = arguments;
    const QString path = folder.filePath("app.desktop");
    ASSERT_TRUE(WriteDesktopEntryFile(path, entry));
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));
    const std::optional<DesktopEntry> read = D7XPlatform::ReadDesktopEntryFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->exec, arguments);
    // The target of an Application entry is its first exec argument.
    EXPECT_EQ(read->Target(), arguments.first());
}

TEST(DesktopEntryTest, ParseIgnoresOtherGroupsAndRefusesNonEntries)
{
    // The comment before the header and the URL in the action group must both be ignored.
    const QByteArray content = "# comment\n[Desktop Entry]\nType=Link\nName=A\nURL=drevixlauncher://Open/a\n"
                               "[Desktop Action x]\nURL=other\n";
    const std::optional<DesktopEntry> entry = DesktopEntry::Parse(content);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Target(), QStringLiteral("drevixlauncher://Open/a"));

    // Input without a [Desktop Entry] header, with a Directory type, or empty gives no entry.
    EXPECT_FALSE(DesktopEntry::Parse("Type=Link\nURL=x\n").has_value());
    EXPECT_FALSE(DesktopEntry::Parse("[Desktop Entry]\nType=Directory\n").has_value());
    EXPECT_FALSE(DesktopEntry::Parse(QByteArray()).has_value());
}

} // namespace
