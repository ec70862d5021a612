// A game's display name from the page (Base64 of UTF-8) to the name of its
// Uninstall entry and the file name of its desktop shortcut.
#include "Source/D7XGameDisplayName.h"

#include "Source/D7XUtilsShell.h"
#include "tests/support/IsolatedUserData.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Turns raw bytes into the Base64 text the page sends, so the cases can be written as plain
// strings.
std::string Base64(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

TEST(GameDisplayNameTest, NamesOfEntryAndShortcut)
{
    const D7XTest::IsolatedUserData user;
    const D7XTest::IsolatedDesktop isolated;
    // Shortcuts made below are expected in this desktop folder, which the test lists and empties
    // after each case.
    const QString desktop = isolated.Desktop().path();

    // This is expected whenever the display name cannot be decoded: a fixed name, a hyphen, and
    // the id "demo" (given to ForRegistration) in braces.
    const QString fallback = QStringLiteral("드레빅스 런처-{demo}");
    struct Case
    {
        const char* what;
        std::string displayName;
        QString entryName;
        QString shortcutFile;
    };
    // The entry name is the decoded UTF-8 exactly, slash and newline included. Text that is not
    // strict Base64, or that decodes to bytes that are not UTF-8, gives the fallback. "Game" is
    // valid Base64 of four characters, but it decodes to such bytes. The shortcut file turns '/'
    // and ':' into '-' and drops control characters.
    const Case cases[] = {
        {"valid", Base64("Starfall Tactics"), "Starfall Tactics", "Starfall Tactics.desktop"},
        {"valid Korean", Base64(QStringLiteral("별빛 전술").toUtf8()), QStringLiteral("별빛 전술"),
         QStringLiteral("별빛 전술.desktop")},
        {"plain text, not Base64", "Starfall Tactics", fallback, fallback + ".desktop"},
        {"Base64 with a stray character", Base64("Starfall") + "*", fallback, fallback + ".desktop"},
        {"plain text that is Base64 of bytes that are not UTF-8", "Game", fallback, fallback + ".desktop"},
        {"invalid UTF-8", Base64("Star\xff\xfe"), fallback, fallback + ".desktop"},
        {"a name with a slash", Base64("Rise/Fall: Second Dawn"), "Rise/Fall: Second Dawn",
         "Rise-Fall- Second Dawn.desktop"},
        {"a control character", Base64("Tide\nbound"), "Tide\nbound", "Tidebound.desktop"},
        {"empty", "", fallback, fallback + ".desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = D7XGameDisplayName::ForRegistration(c.displayName, "demo");
        EXPECT_EQ(name, c.entryName);
        // The shortcut is requested with ".lnk", yet a ".desktop" file is what appears on the
        // desktop.
        ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(name.toStdWString() + L".lnk", L"drevixlauncher://Open/demo",
                                                    std::wstring()));
        // Exactly one file is expected, so this also shows that the previous case's shortcut was
        // removed by the loop below.
        EXPECT_EQ(QDir(desktop).entryList(QDir::Files), QStringList{c.shortcutFile});
        for (const QString& file : QDir(desktop).entryList(QDir::Files))
            QFile::remove(desktop + "/" + file);
    }
}

} // namespace
