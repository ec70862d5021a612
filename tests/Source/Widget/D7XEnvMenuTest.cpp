/*
 * Opens the environment context menu against a temporary install folder and isolated user data,
 * with the Korean translation installed so entries are found by their translated labels.
 * D7XEnvMenu::Show does not return while the menu is open. Each check is therefore queued with
 * Later before Show and runs inside the menu's loop, and message boxes raised by an entry are
 * answered the same way. The cases check the ticked environment, that a switch happens and is
 * stored only after Yes, and the clipboard copy.
 */
#include "Source/Widget/D7XEnvMenu.h"

#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using D7XTest::IsolatedUserData;
using D7XTest::TempFolder;

// Runs `step` once the event loop is back, e.g. inside the menu's own loop.
void Later(std::function<void()> step)
{
    // A zero-interval single shot runs on the next pass of whatever event loop is running,
    // including a modal one.
    QTimer::singleShot(0, qApp, std::move(step));
}

QMenu* OpenPopup()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Matches by prefix, so a label with text after it is still found; returns null if no entry
// matches.
QAction* ActionNamed(const QMenu* menu, const QString& prefix)
{
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(prefix))
            return action;
    }
    return nullptr;
}

// Clicks the button of the message box that is open once it has appeared.
void AnswerMessageBox(QMessageBox::StandardButton button, QString* text)
{
    Later([button, text] {
        // The box may not be up yet, so the step re-queues itself until a modal message box is
        // active.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerMessageBox(button, text);
            return;
        }
        *text = box->text();
        box->button(button)->click();
    });
}

class EnvMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("D7X_LOCAL_IPV4_PROBE", "none");
        // Points the application folder at a temporary install folder for this case.
        D7XUtils::OverrideApplicationFolder(m_install.path());
        // The menu in Korean, as the built translation words it.
        ASSERT_TRUE(m_korean.load(D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations/app_ko_KR.qm")));
        QCoreApplication::installTranslator(&m_korean);
        m_parent.resize(400, 300);
        m_parent.show();
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_korean);
        // Destroying the cache singleton lets the next case load it afresh from its own folders.
        D7XLauncherCacheMgr::DestroyInstance();
        D7XUtils::OverrideApplicationFolder(QString());
    }

    // Opens the menu, then the environment submenu, and hands both to `inspect`,
    // which triggers at most one entry; the menu is closed afterwards.
    void WithSubmenu(const std::function<void(QMenu* menu, QMenu* environments)>& inspect)
    {
        Later([inspect] {
            QMenu* menu = OpenPopup();
            ASSERT_NE(menu, nullptr);
            QAction* submenuAction = ActionNamed(menu, QStringLiteral("런처 환경"));
            ASSERT_NE(submenuAction, nullptr);
            QMenu* environments = submenuAction->menu();
            // The submenu is never opened, so aboutToShow is emitted by hand before its entries
            // are read.
            emit environments->aboutToShow();
            inspect(menu, environments);
            // Closing the menu lets Show return.
            menu->close();
        });
        D7XEnvMenu::Show(&m_parent, m_parent.mapToGlobal(QPoint(10, 10)), QStringLiteral("v0.1.0.29 REAL"),
                         [this] { ++m_changed; });
    }

    QTranslator m_korean;
    IsolatedUserData m_user;
    TempFolder m_install;
    QWidget m_parent;
    int m_changed = 0;
};

TEST_F(EnvMenuTest, TicksCurrentEnvironmentAndSwitchesOnlyOnYes)
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    WithSubmenu([](QMenu*, QMenu* environments) {
        QStringList checked;
        for (QAction* action : environments->actions()) {
            if (action->isChecked())
                checked.append(action->text());
        }
        EXPECT_EQ(checked, QStringList{"REAL\t(Zarn:REAL)"});
        // The last entry is REAL, the current environment, so triggering it changes nothing.
        environments->actions().last()->trigger(); // REAL again: nothing happens
    });
    EXPECT_EQ(m_changed, 0);

    QString question;
    AnswerMessageBox(QMessageBox::No, &question);
    // The first entry is DEV. After No, the mode stays REAL and the callback is not run. After Yes
    // below, the launcher mode, the Zarn mode and the mirrored mode all change, and the callback
    // runs once.
    WithSubmenu([](QMenu*, QMenu* environments) { environments->actions().first()->trigger(); });
    EXPECT_EQ(question, QStringLiteral("런처를 'DEV' 환경으로 변경하시겠습니까?\r\n앱이 종료됩니다."));
    EXPECT_EQ(store->GetLauncherInformation().LauncherProductMode, QStringLiteral("REAL"));
    EXPECT_EQ(m_changed, 0);

    AnswerMessageBox(QMessageBox::Yes, &question);
    WithSubmenu([](QMenu*, QMenu* environments) { environments->actions().first()->trigger(); });
    EXPECT_EQ(store->GetLauncherInformation().LauncherProductMode, QStringLiteral("DEV"));
    EXPECT_EQ(store->GetLauncherInformation().ZarnProductMode, QStringLiteral("SANDBOX"));
    EXPECT_EQ(D7XLauncherCacheMgr::ReadMirroredLauncherProductMode(), QStringLiteral("DEV"));
    EXPECT_EQ(m_changed, 1);
}

TEST_F(EnvMenuTest, CopiesInformationToClipboard)
{
    D7XLauncherCacheMgr::GetInstance();
    QString shown;
    // The copy entry reports through an OK message box, answered here before the menu opens.
    AnswerMessageBox(QMessageBox::Ok, &shown);
    WithSubmenu([](QMenu* menu, QMenu*) {
        QAction* copy = ActionNamed(menu, QStringLiteral("환경 정보 복사"));
        ASSERT_NE(copy, nullptr);
        copy->trigger();
    });
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("v0.1.0.29 REAL"));
    EXPECT_EQ(shown, QStringLiteral("'v0.1.0.29 REAL'\r\n버전&환경 정보를 클립보드로 복사했습니다."));
}

} // namespace
