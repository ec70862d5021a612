#include "Source/Widget/D7XEnvMenu.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>

namespace D7XEnvMenu {

void Show(QWidget* parent, const QPoint& pos, const QString& info, const std::function<void()>& onChanged)
{
    QMenu menu(parent);
    QMenu* environments = menu.addMenu(QStringLiteral("런처 환경"));
    const QList<D7XLauncherCacheMgr::EnvironmentChoice>& choices = D7XLauncherCacheMgr::EnvironmentChoices();
    QList<QAction*> actions;
    for (const D7XLauncherCacheMgr::EnvironmentChoice& choice : choices) {
        QAction* action = environments->addAction(D7XLauncherCacheMgr::EnvironmentTitle(choice));
        action->setCheckable(true);
        actions.append(action);
        QObject::connect(action, &QAction::triggered, &menu, [parent, choice, onChanged] {
            const auto confirm = [parent](const QString& question) {
                return QMessageBox::information(parent, QStringLiteral("알림"), question,
                                                QMessageBox::No | QMessageBox::Yes)
                       == QMessageBox::Yes;
            };
            D7XLauncherCacheMgr::GetInstance()->SwitchEnvironment(choice, confirm, onChanged);
        });
    }
    // Ticks the environment in force each time the submenu opens.
    QObject::connect(environments, &QMenu::aboutToShow, &menu, [choices, actions] {
        const D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
        for (qsizetype i = 0; i < choices.size(); ++i)
            actions[i]->setChecked(store->IsCurrentEnvironment(choices[i]));
    });

    QAction* copy = menu.addAction(QStringLiteral("환경 정보 복사"));
    QObject::connect(copy, &QAction::triggered, &menu, [parent, info] {
        QApplication::clipboard()->setText(info);
        QMessageBox::information(parent, QStringLiteral("Drevix Launcher"),
                                 QStringLiteral("'%1'\r\n버전&환경 정보를 클립보드로 복사했습니다.").arg(info),
                                 QMessageBox::Ok);
    });

    menu.exec(pos);
}

} // namespace D7XEnvMenu
