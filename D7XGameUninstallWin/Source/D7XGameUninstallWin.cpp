#include "D7XGameUninstallWin/Source/D7XGameUninstallWin.h"

#include "Platform/CopyDataChannel.h"
#include "Platform/DirectoryRemover.h"
#include "Platform/RegistrySettings.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/Constants/RegistryConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsShell.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/Widget/D7XMessageBox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

QString Qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The game's staging folder beside its install folder: <library>/Downloads/<id>
// for <library>/Common/<id>. Built from the library's own parts, so a "Common"
// elsewhere in the path is never touched.
QString DownloadFolderOf(const QString& installFolder)
{
    const QFileInfo install(installFolder);
    const QString library = QFileInfo(install.path()).path();
    return library + QLatin1Char('/') + QString::fromStdString(LibraryConstants::DownloadsFolder) + QLatin1Char('/') +
           install.fileName();
}

} // namespace

QString PatchCachePath(const QString& folder)
{
    return folder.isEmpty() ? QString() : folder + QString::fromStdString(LibraryConstants::DownloadStateSuffix);
}

D7XGameUninstallWin::D7XGameUninstallWin(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("D7XGameUninstallWinClass"));
    resize(116, 64);
    setWindowTitle(QStringLiteral("D7XGameUninstallWin"));
}

D7XGameUninstallWin::~D7XGameUninstallWin() = default;

void D7XGameUninstallWin::setGameKey(const QString& gameKey)
{
    m_gameKey = gameKey;
}

void D7XGameUninstallWin::quitLater()
{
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
    if (box == Box::Confirm)
        text = text.arg(argument);
    if (box != Box::Confirm && box != Box::Done)
        D7XLOG("%s %s", qUtf8Printable(title), qUtf8Printable(text));
    return D7XMessageBox::Show(pair.icon, title, text, pair.buttons) == QMessageBox::Yes;
}

void D7XGameUninstallWin::startUninstall()
{
    if (tryUninstallViaLauncher()) {
        quitLater();
        return;
    }

    const QString appId = D7XUninstallMgr::AppIdOfGameKey(m_gameKey);
    if (appId.isEmpty()) {
        D7XLOG("[Uninstall] Not a game key: %s", qUtf8Printable(m_gameKey));
        showBox(Box::EntryNotRemoved);
        quitLater();
        return;
    }
    const D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + m_gameKey);
    const QString displayIcon = entry.value(Qs(UninstallRegConstants::ValueDisplayIcon)).toString();
    const QString installLocation = entry.value(Qs(UninstallRegConstants::ValueInstallLocation)).toString();
    const QString gpgId = entry.value(Qs(UninstallRegConstants::ValueGpgId)).toString();
    const QString gpgLocation = entry.value(Qs(UninstallRegConstants::ValueGpgInstallLocation)).toString();
    const QString executableName = QFileInfo(D7XPlatform::NativePath(displayIcon)).fileName();
    const QString primaryLocation = gpgLocation.isEmpty() ? installLocation : gpgLocation;
    const QString secondaryLocation = gpgLocation.isEmpty() ? QString() : installLocation;
    if (displayIcon.isEmpty() || executableName.isEmpty() || primaryLocation.isEmpty()) {
        quitLater();
        return;
    }

    // Only what the launcher itself installed is removed, and only the game's
    // own folders: an entry written by someone else, or naming any other place,
    // deletes nothing.
    QString refusal;
    QString primary;
    QString secondary;
    if (!entry.contains(Qs(UninstallRegConstants::ValuePreCreatedMarker))) {
        refusal = QStringLiteral("not an entry of the launcher");
    } else if ((primary = D7XUninstallMgr::ResolveInstallFolder(primaryLocation, appId)).isEmpty()) {
        refusal = QStringLiteral("not the game's folder in the library: %1").arg(primaryLocation);
    } else if (!secondaryLocation.isEmpty() && secondaryLocation != QLatin1String("0") &&
               (secondary = D7XUninstallMgr::ResolvePlayGamesStub(secondaryLocation, appId)).isEmpty()) {
        refusal = QStringLiteral("not the game's Play Games folder: %1").arg(secondaryLocation);
    }
    if (!refusal.isEmpty()) {
        D7XLOG("[Uninstall] Refused %s: %s", qUtf8Printable(m_gameKey), qUtf8Printable(refusal));
        showBox(Box::EntryNotRemoved);
        quitLater();
        return;
    }

    if (!showBox(Box::Confirm, executableName)) {
        quitLater();
        return;
    }
    if (D7XUtils::IsProcessRunningByPath(displayIcon)) {
        showBox(Box::Running);
        quitLater();
        return;
    }
    if (D7XUtils::UninstallAntiCheatExpert(primary))
        D7XLOG("[Uninstall] AntiCheatExpert uninstalled: %s", qUtf8Printable(m_gameKey));

    const QString downloadFolder = DownloadFolderOf(primary);
    const QString stateFile = PatchCachePath(downloadFolder);
    // unlink: a link in its place goes, never what it points at.
    if (!stateFile.isEmpty() && (QFileInfo(stateFile).isSymLink() || QFileInfo::exists(stateFile)))
        QFile::remove(stateFile);
    if (!deleteDirectoryWithProgress(downloadFolder) || !deleteDirectoryWithProgress(primary)) {
        showBox(Box::RemovalFailed);
        quitLater();
        return;
    }
    if (!secondary.isEmpty()) {
        QString error;
        if (!D7XPlatform::RemoveDirectoryTree(secondary, D7XUninstallMgr::DeletionConfinement(secondary), &error))
            D7XLOG("[Uninstall] %s", qUtf8Printable(error));
    }
    D7XUtils::RemoveGameDesktopShortcuts(appId.toStdWString(), gpgId.toStdWString());
    showBox(unregisterGameUninstallInfo(m_gameKey) ? Box::Done : Box::EntryNotRemoved);
    quitLater();
}

bool D7XGameUninstallWin::deleteDirectoryWithProgress(const QString& folder)
{
    if (folder.isEmpty())
        return true;
    const QByteArray folderText = folder.toUtf8();
    D7XPlatform::DirectoryRemover remover(folder, D7XUninstallMgr::DeletionConfinement(folder));
    if (remover.opening() == D7XPlatform::DirectoryRemover::Opening::NotFound) {
        D7XLOG("[Uninstall] Directory not found: %s (treated as deleted)", folderText.constData());
        return true;
    }
    if (remover.opening() == D7XPlatform::DirectoryRemover::Opening::Refused) {
        D7XLOG("[Uninstall] Refused: %s", qUtf8Printable(remover.errorText()));
        D7XLOG("[Uninstall] Failed to remove directory: %s", folderText.constData());
        return false;
    }

    const D7XPlatform::DirectoryRemover::Totals totals = remover.Survey();
    const qint64 total = totals.bytes;
    qint64 done = 0;
    const bool removed = remover.RemoveAll([&](const D7XPlatform::DirectoryRemover::FileResult& file) {
        const QByteArray path = file.path.toUtf8();
        if (!file.deleted) {
            D7XLOG("[Uninstall] Failed to delete: %s", path.constData());
            return;
        }
        if (!file.regular || file.hidden)
            return;
        done += file.size;
        const double percent = total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 100.0;
        qDebug().noquote().nospace() << "[Uninstall] Deleted: " << file.path << " | FileSize=" << file.size
                                     << " | Progress: " << done << "/" << total << " bytes ("
                                     << QString::number(percent, 'f', 2) << "%)"
                                     << " | Remaining=" << (total - done);
        D7XLOG("[Uninstall] Deleted: %s Progress: %llu / %llu bytes", path.constData(),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    });
    if (!removed) {
        D7XLOG("[Uninstall] %s", qUtf8Printable(remover.errorText()));
        D7XLOG("[Uninstall] Failed to remove directory: %s", folderText.constData());
        return false;
    }
    if (totals.files == 0)
        D7XLOG("[Uninstall] Directory is empty: %s (removed)", folderText.constData());
    else
        D7XLOG("[Uninstall] Directory removed: %s", folderText.constData());
    return true;
}

bool D7XGameUninstallWin::unregisterGameUninstallInfo(const QString& keyName)
{
    const D7XPlatform::RegistrySettings root(RegistryConstants::UninstallRoot);
    if (root.childGroups().contains(keyName, Qt::CaseSensitive) &&
        D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot + keyName).remove(QString())) {
        D7XLOG("[UninstallReg] Removed: %s", qUtf8Printable(keyName));
        return true;
    }
    D7XLOG("[UninstallReg] Not found: %s", qUtf8Printable(keyName));
    return false;
}
