// The widget kit's texts are translation keys: the built English translation
// must give every key the kit shows a text, so a player never reads a raw key.
#include "Source/Widget/D7XSystemTrayWg.h"
#include "Source/Widget/D7XTitleBarWg.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

struct Key
{
    QString context;
    QString key;
    bool operator<(const Key& other) const
    {
        return std::tie(context, key) < std::tie(other.context, other.key);
    }
};

// Every "LAN_..." literal of the kit's sources. A key is looked up in the
// context of the class its file is named after (tr() in D7XTitleBarWg.cpp
// looks up "D7XTitleBarWg"; the environment menu uses its own name too).
std::set<Key> KeysTheKitShows()
{
    std::set<Key> keys;
    static const QRegularExpression literal(QStringLiteral("\"(LAN_[A-Z0-9_]+)\""));
    const QDir folder(D7XTest::SourceDir() + QStringLiteral("/Source/Widget"));
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
        QFile source(file.filePath());
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(source.readAll());
        for (const QRegularExpressionMatch& match : literal.globalMatch(text))
            keys.insert({file.completeBaseName(), match.captured(1)});
    }
    return keys;
}

std::unique_ptr<QTranslator> BuiltTranslation(const QString& locale)
{
    auto translator = std::make_unique<QTranslator>();
    const QString file = D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations/app_%1.qm").arg(locale);
    if (!translator->load(file))
        return nullptr;
    return translator;
}

TEST(WidgetTranslations, EveryKeyTheKitShowsHasAnEnglishText)
{
    const std::set<Key> keys = KeysTheKitShows();
    // The tray's and the title bar's keys at least; the scan found the sources.
    ASSERT_GE(keys.size(), 12u);
    const auto english = BuiltTranslation(QStringLiteral("en_US"));
    ASSERT_NE(english, nullptr);
    for (const Key& k : keys) {
        const QString text = english->translate(k.context.toUtf8().constData(), k.key.toUtf8().constData());
        EXPECT_FALSE(text.trimmed().isEmpty()) << k.context.toStdString() << " " << k.key.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("LAN_"))) << k.key.toStdString();
    }
}

// The tray's progress lines fill a name and a percent: both placeholders must
// survive translation in every locale that has them.
TEST(WidgetTranslations, ProgressLinesKeepBothPlaceholders)
{
    for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("ko_KR")}) {
        const auto translation = BuiltTranslation(locale);
        ASSERT_NE(translation, nullptr) << locale.toStdString();
        for (const char* key : {"LAN_LAUNCHER_MAIN_0020", "LAN_LAUNCHER_MAIN_0021"}) {
            const QString text = translation->translate("D7XSystemTrayWg", key);
            if (text.isEmpty())
                continue; // English stands in
            EXPECT_TRUE(text.contains(QStringLiteral("%1")) && text.contains(QStringLiteral("%2")))
                << locale.toStdString() << " " << key;
        }
    }
}

class WidgetTranslationsOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XTest::UsePrivateProgramFolder();
        m_english = BuiltTranslation(QStringLiteral("en_US"));
        ASSERT_NE(m_english, nullptr);
        QCoreApplication::installTranslator(m_english.get());
    }
    void TearDown() override
    {
        if (m_english)
            QCoreApplication::removeTranslator(m_english.get());
    }

    static void ExpectNoRawKey(const QMenu* menu)
    {
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            EXPECT_FALSE(action->text().trimmed().isEmpty()) << menu->objectName().toStdString();
            EXPECT_FALSE(action->text().contains(QStringLiteral("LAN_"))) << action->text().toStdString();
        }
    }

    std::unique_ptr<QTranslator> m_english;
};

TEST_F(WidgetTranslationsOnScreen, TitleBarMenusAndTrayMenuShowNoRawKey)
{
    D7XTitleBarWg bar(nullptr);
    ExpectNoRawKey(bar.AccountMenu());
    ExpectNoRawKey(bar.SetupMenu());
    const QStringList expected{QStringLiteral("Manage account"), QStringLiteral("Switch account"),
                               QStringLiteral("Sign out")};
    QStringList shown;
    for (const QAction* action : bar.AccountMenu()->actions()) {
        if (!action->isSeparator() && action->isVisible())
            shown.append(action->text().trimmed());
    }
    EXPECT_EQ(shown.mid(0, 3), expected);

    QWidget owner;
    D7XSystemTrayWg tray(&owner);
    tray.Init();
    ExpectNoRawKey(tray.TrayMenu());
    EXPECT_EQ(tray.OpenAction()->text(), QStringLiteral("Open"));
    EXPECT_EQ(tray.TrayIcon()->toolTip(), QStringLiteral("Drevix Launcher"));
}

} // namespace
