#pragma once

#include "D7XUpdaterLauncherWin/Source/Manager/ReviewIpInfo.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XBaseSimpleWg.h"

#include <QStringList>

class D7XUpdaterWg;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStringListModel;
class QVBoxLayout;

// The updater's first window: the new launcher version and its release notes,
// with Update (hands over to the progress window) and close (quits without
// updating).
class D7XMainNotificationWg : public D7XBaseSimpleWg
{
    Q_OBJECT

public:
    D7XMainNotificationWg();
    ~D7XMainNotificationWg() override;

    void refreshUi();
    void refreshTexts();

    D7XUpdaterWg* UpdaterWindow() const { return m_updaterWg; }
    QListView* NoteList() const { return ObjListView; }
    QStringListModel* NoteModel() const { return m_noteModel; }

public slots:
    void sl_SystemTurnOff();
    void sl_SystemUpdate();
    void sl_OnBtnClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupForm();
    void initUi();
    void setCloseIcon(const QString& image);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* ObjLabelIcon = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* ObjLabelNotificationTittle = nullptr;
    QLabel* ObjLabelNotificationDescription = nullptr;
    QListView* ObjListView = nullptr;
    QPushButton* ObjBtnUpdate = nullptr;

    D7XUpdaterWg* m_updaterWg = nullptr;
    QStringListModel* m_noteModel = nullptr;
    QStringList m_textList;

    bool m_isInReviewIp = false;
    QString m_privateIp;
    QString m_version;
    QString m_totalSize;
    QString m_manifestHash;
    QString m_manifestUri;
    QString m_cdnUrlRoot;
    QString m_releaseNote;

    friend ReviewIpInfo CurrentReviewIpInfo();
};

// The values of the release-notes window that exists; {false, "", ""} without one.
ReviewIpInfo CurrentReviewIpInfo();
