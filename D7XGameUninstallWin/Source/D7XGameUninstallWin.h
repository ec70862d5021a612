#pragma once

#include "Source/Manager/D7XUninstallMgr.h"

#include <QString>
#include <QWidget>

// The game uninstaller's hidden window and its whole job: offer the uninstall
// to the running launcher, and when no launcher takes it, remove the game
// itself (its download data, install folders, desktop shortcuts and Uninstall
// entry) with the player's confirmation. It acts only on a game the launcher
// installed in its own library: the key must be a valid "{<app id>}", the entry
// must carry the launcher's marker and name the game's own library folder (or
// the launcher's Play Games stub); anything else is refused with nothing
// deleted. Deletion goes through directory handles and never follows a link.
class D7XGameUninstallWin : public QWidget
{
    Q_OBJECT

public:
    // The launcher's answer to the hand-over, and how long it may take.
    static constexpr int kHandOverTimeoutMs = 3000;
    // Every path ends with the application's quit this long after its box.
    static constexpr int kQuitDelayMs = 3000;

    explicit D7XGameUninstallWin(QWidget* parent = nullptr);
    ~D7XGameUninstallWin() override;

    // The game's Uninstall key name, "{" + app id + "}".
    void setGameKey(const QString& gameKey);
    const QString& gameKey() const { return m_gameKey; }

    // True when a running launcher of this user took the request.
    bool tryUninstallViaLauncher();
    void startUninstall();
    // True when the entry existed and was removed.
    bool unregisterGameUninstallInfo(const QString& keyName);

private:
    enum class Box { Confirm, Running, RemovalFailed, EntryNotRemoved, Done };
    // Shows one of the five boxes; true for a Yes.
    bool showBox(Box box, const QString& argument = QString());
    void quitLater();
    // The game's download data and folders, each file logged as it goes; true
    // when all of it is gone.
    bool removeGameFolders(const D7XUninstallMgr::GameEntry& entry);

    QString m_gameKey;
};
