#pragma once

#include "D7XUpdaterLauncherWin/Source/Widget/D7XBaseSimpleWg.h"

#include <QPixmap>
#include <QStringList>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

class QLabel;
class QProgressBar;

// The window that runs the update: it ends the running launcher when it is
// made, starts the manifest download on Update, follows the package download,
// and at the end restarts the launcher and quits; a failed update is shown in
// the window before the launcher is restarted, and a full disk is shown with
// both sizes and the launcher is not restarted.
class D7XUpdaterWg : public D7XBaseSimpleWg
{
    Q_OBJECT

public:
    D7XUpdaterWg();
    ~D7XUpdaterWg() override;

    bool startUpdate(QString cdnUrlRoot, QString manifestUri, QString manifestHash, QString totalSize, QString version);

    // Bound as the download manager's callbacks; they run on its worker threads.
    void callbackFuncManifest(void* info);
    void callbackFuncPackage(void* info);

    void setInformationText(const QString& done, const QString& total);
    void refreshProgress();

    // How long a failure stays on screen before the launcher is restarted.
    void SetFailureRestartDelay(int milliseconds) { m_failureRestartDelayMs = milliseconds; }
    bool HasFailed() const { return m_failed; }

    QLabel* PercentLabel() const { return ObjLabelPercent; }
    QLabel* InformationLabel() const { return ObjLabelInformationPercent; }
    QLabel* MessageLabel() const { return ObjLabelMsg; }
    QProgressBar* ProgressBar() const { return ObjLabelProgress; }

signals:
    void sig_SystemTurnOff();

public slots:
    void sl_SystemTurnOff();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupForm();
    void initUi();
    void initFont();
    void initText();
    void setMessageText(const QString& text);
    // Shows that the update failed, then restarts the launcher after a short wait.
    void showFailure();
    void relaunchAndQuit();

    QLabel* ObjLabelTitle = nullptr;
    QLabel* ObjLabelImage = nullptr;
    QLabel* ObjLabelPercent = nullptr;
    QLabel* ObjLabelInformationPercent = nullptr;
    QProgressBar* ObjLabelProgress = nullptr;
    QLabel* ObjLabelMsg = nullptr;

    QStringList m_textList;
    std::mutex m_progressMutex;
    std::array<double, 7> m_progress{};
    QPixmap m_bgPixmap;
    std::atomic<bool> m_isDiskSpaceNotEnough{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_manifestSucceeded{false};
    // The launcher version this update is for; set before the manifest thread starts.
    std::string m_targetVersion;
    bool m_failureShown = false; // GUI thread only
    int m_failureRestartDelayMs = 5000;
};
