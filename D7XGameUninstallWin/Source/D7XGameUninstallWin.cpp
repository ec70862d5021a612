/*
 * Carries out the uninstall of the one game named by m_gameKey, so setGameKey must come before
 * startUninstall. startUninstall first offers the key to a running launcher through a copy-data
 * message. When no launcher takes it, startUninstall reads and checks the game's Uninstall entry,
 * asks for confirmation, refuses while the game runs, then removes the folders, the desktop
 * shortcuts and the entry, in that order. Each box comes from one table in showBox, and every path
 * ends in quitLater.
 */
#include "D7XGameUninstallWin/Source/D7XGameUninstallWin.h"

#include "Platform/CopyDataChannel.h"
#include "Source/Constants/RegistryConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XQtText.h"
#include "Source/D7XUtilsShell.h"
#include "Source/Widget/D7XMessageBox.h"

#include <QCoreApplication>
#include <QTimer>

D7XGameUninstallWin::D7XGameUninstallWin(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("D7XGameUninstallWinClass"));
    resize(116, 64);
    // The form's title is a key like its other texts, never shown as it is.
    setWindowTitle(QCoreApplication::translate("D7XGameUninstallWinClass", "D7XGameUninstallWin"));
}

D7XGameUninstallWin::~D7XGameUninstallWin() = default;

void D7XGameUninstallWin::setGameKey(const QString& gameKey)
{
    m_gameKey = gameKey;
}

void D7XGameUninstallWin::quitLater()
{
    // Queued as a timer rather than quitting at once: startUninstall runs before main enters the
    // event loop, and the timer lets the quit arrive through that loop kQuitDelayMs (3000 ms)
    // later.
    QTimer::singleShot(kQuitDelayMs, QCoreApplication::instance(), &QCoreApplication::quit);
}

bool D7XGameUninstallWin::tryUninstallViaLauncher()
{
    // Only the launcher of this same user answers: the channel checks the
    // peer's credentials and ignores anyone else's endpoint.
    const std::optional<qint64> reply =
        D7XPlatform::SendCopyData(Qs(RegistryConstants::MessageWindowClass), 1,
                                  D7XPlatform::ToUtf16Payload(m_gameKey), kHandOverTimeoutMs);
    if (!reply)
        return false; // no launcher (or one that did not answer in time)
    // Only a reply of exactly 1 means the launcher took the job; any other value falls through to
    // the local deletion.
    if (*reply == 1) {
        D7XLOG("[Uninstall] Request handled by Launcher");
        return true;
    }
    D7XLOG("[Uninstall] Launcher not responding, fallback delete");
    return false;
}

bool D7XGameUninstallWin::showBox(Box box, const QString& argument)
{
    struct Pair
    {
        const char* title;
        const char* text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    // Rows follow the order of the Box enumerators (Confirm, Running, RemovalFailed,
    // EntryNotRemoved, Done), because the cast at the lookup below indexes this array directly.
    static const Pair pairs[] = {
        {QT_TR_NOOP("LAN_GAME_UNINSTALL_0000"), QT_TR_NOOP("LAN_GAME_UNINSTALL_0001"), QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No},
        {QT_TR_NOOP("LAN_GAME_UNINSTALL_0002"), QT_TR_NOOP("LAN_GAME_UNINSTALL_0003"), QMessageBox::Warning,
         QMessageBox::Ok},
        {QT_TR_NOOP("LAN_GAME_UNINSTALL_0004"), QT_TR_NOOP("LAN_GAME_UNINSTALL_0005"), QMessageBox::Warning,
         QMessageBox::Ok},
        {QT_TR_NOOP("LAN_GAME_UNINSTALL_0006"), QT_TR_NOOP("LAN_GAME_UNINSTALL_0007"), QMessageBox::Critical,
         QMessageBox::Ok},
        {QT_TR_NOOP("LAN_GAME_UNINSTALL_0008"), QT_TR_NOOP("LAN_GAME_UNINSTALL_0009"), QMessageBox::Information,
         QMessageBox::Ok},
    };
    const Pair& pair = pairs[static_cast<int>(box)];
    const QString title = tr(pair.title);
    QString text = tr(pair.text);
    // Only the confirmation text is given an argument, the game's name.
    if (box == Box::Confirm)
        text = text.arg(argument);
    // The three failure boxes are also written to the log; the question and the success box are
    // not.
    if (box != Box::Confirm && box != Box::Done)
        D7XLOG("%s %s", qUtf8Printable(title), qUtf8Printable(text));
    // The Ok-only boxes can never return true, and their callers ignore the result.
    return D7XMessageBox::Show(pair.icon, title, text, pair.buttons) == QMessageBox::Yes;
}

void D7XGameUninstallWin::startUninstall()
{
    if (tryUninstallViaLauncher()) {
        quitLater();
        return;
    }

    // Only what the launcher itself installed is removed, and only the game's
    // own folders: an entry written by someone else, or naming any other place,
    // deletes nothing.
    const D7XUninstallMgr::EntryCheck check = D7XUninstallMgr::ReadGameEntry(m_gameKey);
    // An entry without its values ends the run quietly, with no box and nothing deleted.
    if (check.refusal == D7XUninstallMgr::Refusal::MissingValues) {
        quitLater();
        return;
    }
    // Any other refusal is logged with its reason and shown to the player.
    if (!check.entry) {
        D7XLOG("[Uninstall] Refused %s: %s", qUtf8Printable(m_gameKey), qUtf8Printable(check.reason));
        showBox(Box::EntryNotRemoved);
        quitLater();
        return;
    }
    const D7XUninstallMgr::GameEntry& entry = *check.entry;

    // The display name is preferred; an entry without one is named by its executable.
    if (!showBox(Box::Confirm, entry.displayName.isEmpty() ? entry.executableName : entry.displayName)) {
        quitLater();
        return;
    }
    // Checked only after the player agreed, and before anything is deleted.
    if (D7XUninstallMgr::IsGameRunning(entry)) {
        showBox(Box::Running);
        quitLater();
        return;
    }
    // The result only chooses whether to log; the uninstall goes on either way.
    if (D7XUtils::UninstallAntiCheatExpert(entry.primaryFolder))
        D7XLOG("[Uninstall] AntiCheatExpert uninstalled: %s", qUtf8Printable(m_gameKey));

    if (!removeGameFolders(entry)) {
        showBox(Box::RemovalFailed);
        quitLater();
        return;
    }
    // Shortcuts go only after every folder is gone.
    D7XUtils::RemoveGameDesktopShortcuts(entry.appId.toStdWString(), entry.gpgId.toStdWString());
    // Success is shown only when the Uninstall entry was removed as well.
    showBox(unregisterGameUninstallInfo(m_gameKey) ? Box::Done : Box::EntryNotRemoved);
    quitLater();
}

bool D7XGameUninstallWin::removeGameFolders(const D7XUninstallMgr::GameEntry& entry)
{
    using Outcome = D7XUninstallMgr::FolderRemoval::Outcome;
    auto onFile = [](const D7XUninstallMgr::FileProgress& progress) {
        const D7XPlatform::DirectoryRemover::FileResult& file = progress.file;
        // A file that could not be deleted is always logged, whatever its kind.
        if (!file.deleted) {
            D7XLOG("[Uninstall] Failed to delete: %s", qUtf8Printable(file.path));
            return;
        }
        // Deleted folders, links and hidden files are not listed one by one.
        if (!file.regular || file.hidden)
            return;
        // One line per file: Qt's debug channel ends in this same event log, so
        // a second, longer line there would write every file twice.
        D7XLOG("[Uninstall] Deleted: %s Progress: %llu / %llu bytes", qUtf8Printable(file.path),
               static_cast<unsigned long long>(progress.processed),
               static_cast<unsigned long long>(progress.totals.bytes));
    };
    auto onFolder = [](const QString& folder, const D7XUninstallMgr::FolderRemoval& removal) {
        const QByteArray folderText = folder.toUtf8();
        // NotFound and Removed count as success; the remaining outcomes log their error, fall
        // through to the shared failure line, and return false.
        switch (removal.outcome) {
        case Outcome::NotFound:
            D7XLOG("[Uninstall] Directory not found: %s (treated as deleted)", folderText.constData());
            return true;
        case Outcome::Removed:
            // A count of zero files tells an empty folder apart from one that held data.
            if (removal.totals.files == 0)
                D7XLOG("[Uninstall] Directory is empty: %s (removed)", folderText.constData());
            else
                D7XLOG("[Uninstall] Directory removed: %s", folderText.constData());
            return true;
        case Outcome::Refused:
            D7XLOG("[Uninstall] Refused: %s", qUtf8Printable(removal.error));
            break;
        case Outcome::EmptyNotRemoved:
        case Outcome::FilesRemain:
            D7XLOG("[Uninstall] %s", qUtf8Printable(removal.error));
            break;
        }
        D7XLOG("[Uninstall] Failed to remove directory: %s", folderText.constData());
        return false;
    };
    return D7XUninstallMgr::RemoveGameFolders(entry, onFile, onFolder);
}

bool D7XGameUninstallWin::unregisterGameUninstallInfo(const QString& keyName)
{
    return D7XUninstallMgr::UnregisterGame(keyName);
}
