/*
 * Shows a blocking context menu with two parts: a submenu of checkable server environments, and an
 * entry that copies `info`. Picking an environment passes that choice to the settings store's
 * SwitchEnvironment, together with a Yes/No confirmation and `onChanged`. The copy entry puts
 * `info` on the clipboard and repeats it in a message box. Every connection uses the stack menu as
 * its context, so all of them end when Show returns.
 */
#include "Source/Widget/D7XEnvMenu.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XMenuStyle.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>

namespace D7XEnvMenu {
namespace {

// The menu's texts are keys in the translations' "D7XEnvMenu" context.
QString Text(const char* key)
{
    return QCoreApplication::translate("D7XEnvMenu", key);
}

} // namespace

void Show(QWidget* parent, const QPoint& pos, const QString& info, const std::function<void()>& onChanged)
{
    QMenu menu(parent);
    D7XUtils::ApplyKitMenuStyle(&menu);
    QMenu* environments = menu.addMenu(Text("LAN_LAUNCHER_ENVMENU_0001"));
    D7XUtils::ApplyKitMenuStyle(environments);
    // The aboutToShow handler keeps a copy of this list beside `actions`, so index i in both names
    // the same environment.
    const QList<D7XLauncherCacheMgr::EnvironmentChoice>& choices = D7XLauncherCacheMgr::EnvironmentChoices();
    QList<QAction*> actions;
    for (const D7XLauncherCacheMgr::EnvironmentChoice& choice : choices) {
        QAction* action = environments->addAction(D7XLauncherCacheMgr::EnvironmentTitle(choice));
        action->setCheckable(true);
        actions.append(action);
        // `choice` is captured by value, so each action keeps its own environment after the loop
        // ends.
        QObject::connect(action, &QAction::triggered, &menu, [parent, choice, onChanged] {
            // The store words its question in one language; the player reads
            // the same question in theirs.
            const auto confirm = [parent, choice](const QString&) {
                // The store's wording, passed as the argument, is ignored; the question shown has
                // the choice's launcherMode in its placeholder.
                const QString question = Text("LAN_LAUNCHER_ENVMENU_0005").arg(choice.launcherMode);
                // Only Yes confirms; any other answer counts as a refusal.
                return QMessageBox::information(parent, Text("LAN_LAUNCHER_ENVMENU_0004"), question,
                                                QMessageBox::No | QMessageBox::Yes)
                       == QMessageBox::Yes;
            };
            // Whether `confirm` and `onChanged` run, and when, is decided by the store.
            D7XLauncherCacheMgr::GetInstance()->SwitchEnvironment(choice, confirm, onChanged);
        });
    }
    // Ticks the environment in force each time the submenu opens.
    QObject::connect(environments, &QMenu::aboutToShow, &menu, [choices, actions] {
        const D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
        // The loop above appended exactly one action per choice, so `actions[i]` always exists.
        for (qsizetype i = 0; i < choices.size(); ++i)
            actions[i]->setChecked(store->IsCurrentEnvironment(choices[i]));
    });

    QAction* copy = menu.addAction(Text("LAN_LAUNCHER_ENVMENU_0002"));
    QObject::connect(copy, &QAction::triggered, &menu, [parent, info] {
        QApplication::clipboard()->setText(info);
        QMessageBox::information(parent, QStringLiteral("Drevix Launcher"),
                                 Text("LAN_LAUNCHER_ENVMENU_0003").arg(info),
                                 QMessageBox::Ok);
    });

    // Runs the menu's own event loop until it closes; the handlers run inside it.
    menu.exec(pos);
}

} // namespace D7XEnvMenu
