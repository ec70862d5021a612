#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class D7XNotifyPopupWg;

// Keeps the launcher's notification popups: at most three, stacked upwards from
// the bottom-right corner of the primary screen's work area, oldest lowest.
class D7XNotifySystemMgr : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPopups = 3;
    static constexpr int kScreenMargin = 15;
    static constexpr int kPopupGap = 20;

    static D7XNotifySystemMgr* GetInstance();
    // The controller deletes the manager at shut-down; the next GetInstance
    // makes a new one.
    ~D7XNotifySystemMgr() override;

    void ShowNotify(const int& gameIndex, const QString& gameAppID, QString imgUrl, const QString& title,
                    const QString& msg, int durationMs);
    void RemoveHiddenPopups();
    void RepositionPopups();

    // The popups standing, oldest first.
    QList<D7XNotifyPopupWg*> Popups() const;

signals:
    void sig_ClickedNotifyPopup(int gameIdx, QString gameAppID);

private:
    D7XNotifySystemMgr();

    QList<QPointer<D7XNotifyPopupWg>> m_popups;
};
