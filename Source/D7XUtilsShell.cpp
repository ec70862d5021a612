#include "Source/D7XUtilsShell.h"

#include "Platform/AtomicFile.h"
#include "Platform/AutostartEntry.h"
#include "Platform/DesktopEntry.h"
#include "Platform/KnownFolders.h"
#include "Platform/ProcessRunner.h"
#include "Platform/ProcessSnapshot.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/DesktopConstants.h"
#include "Source/Constants/LinkConstants.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsMachine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace D7XUtils {

namespace {

const QString kShortcutDescription = QStringLiteral("Drevix Launcher");
const QString kLinkSuffix = QStringLiteral(".lnk");
const QString kDesktopEntrySuffix = QStringLiteral(".desktop");
const QString kAntiCheatFolderName = QStringLiteral("AntiCheatExpert");
const QString kAntiCheatSetupName = QStringLiteral("ACE-Setup64.exe");
const std::wstring kAntiCheatUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AntiCheatExpert";
const std::wstring kUninstallStringValue = L"UninstallString";
// Numbered names a game's shortcut may take beside files of the same name.
constexpr int kMaxShortcutNumber = 100;

// A scheme link ("drevixlauncher://Open/x", "https://...") as opposed to a path.
bool IsUrlTarget(const QString& target)
{
    const qsizetype separator = target.indexOf(QStringLiteral("://"));
    if (separator < 2)
        return false;
    const QUrl url(target, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() == separator && !url.isLocalFile();
}

// "Game.lnk" -> "Game": the callers name Windows links.
QString WithoutLinkSuffix(const QString& fileName)
{
    if (fileName.endsWith(kLinkSuffix, Qt::CaseInsensitive))
        return fileName.left(fileName.size() - kLinkSuffix.size());
    return fileName;
}

// A quoted Uninstall string names the program inside the quotes.
QString UnquotedProgram(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// Where a shortcut named after a Windows link goes: the desktop folder and the
// name cleaned of what file names may not hold, ".desktop" for ".lnk". Empty
// when there is no desktop folder or nothing usable is left of the name.
QString ShortcutPath(const std::wstring& fileName)
{
    const QString desktop = QString::fromStdWString(GetDesktopPath());
    if (desktop.isEmpty())
        return {};
    const QString displayName = WithoutLinkSuffix(QString::fromStdWString(fileName));
    const QString baseName = QString::fromStdWString(SanitizeFileName(displayName.toStdWString())).trimmed();
    if (baseName.isEmpty() || baseName.startsWith(QLatin1Char('.')))
        return {};
    return desktop + QLatin1Char('/') + baseName + kDesktopEntrySuffix;
}

// The image a build brings for its game: "<run file base name>.png" or ".svg"
// beside the run file (as its ".cfg" lies there); else the launcher's icon.
QString GameIcon(const QString& runFile)
{
    const QFileInfo program(runFile);
    for (const char* suffix : {".png", ".svg"}) {
        const QString image = program.absolutePath() + QLatin1Char('/') + program.baseName() + QLatin1String(suffix);
        if (QFileInfo(image).isFile())
            return image;
    }
    return DesktopConstants::LauncherIconName;
}

bool IsPlayGamesLink(const QString& link)
{
    const QString gpgLink = QString::fromStdWString(LinkConstants::GpgGuardShortcutLinkFormat);
    return link.startsWith(gpgLink.left(gpgLink.indexOf(QLatin1String("://")) + 3), Qt::CaseInsensitive);
}

bool IsShortcutTo(const QString& path, const QString& link)
{
    return QString::fromStdWString(GetShortcutTargetPath(path)).compare(link, Qt::CaseInsensitive) == 0;
}

// Where a game's shortcut goes: the game's own shortcut where it already is
// (under the game's name or a numbered one, "Name (2).desktop"), else the first
// of those names that is free. A file that is not this game's shortcut (a
// program's entry of the player's, another game's shortcut, a link) is never
// replaced. Empty when no name is left.
QString GameShortcutPath(const std::wstring& fileName, const QString& link)
{
    const QString first = ShortcutPath(fileName);
    if (first.isEmpty())
        return {};
    const QString stem = first.left(first.size() - kDesktopEntrySuffix.size());
    QString firstFree;
    for (int number = 1; number <= kMaxShortcutNumber; ++number) {
        const QString candidate =
            number == 1 ? first : QStringLiteral("%1 (%2)%3").arg(stem, QString::number(number), kDesktopEntrySuffix);
        const QFileInfo file(candidate);
        // A link, even a dangling one, is someone else's.
        if (!file.exists() && !file.isSymLink()) {
            if (firstFree.isEmpty())
                firstFree = candidate;
            continue;
        }
        if (!file.isSymLink() && file.isFile() && IsShortcutTo(candidate, link))
            return candidate;
    }
    return firstFree;
}

bool HasAntiCheatSetup(const QString& folder)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        if (files.fileName().compare(kAntiCheatSetupName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool SetRunOnStartup(bool enable)
{
    const QString name = QString::fromLatin1(kRunOnStartupEntryName);
    if (!enable)
        return D7XPlatform::AutostartEntry::Disable(name);
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        return false;
    return D7XPlatform::AutostartEntry::Enable(name, kShortcutDescription, {program});
}

std::wstring GetDesktopPath()
{
    const QString desktop = D7XPlatform::KnownFolders::DesktopFolder();
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        return {};
    return desktop.toStdWString();
}

std::wstring SanitizeFileName(std::wstring name)
{
    static const std::wstring forbidden = L"\\/:*?\"<>|";
    for (wchar_t& c : name) {
        if (forbidden.find(c) != std::wstring::npos)
            c = L'-';
    }
    const QString clean = D7XPlatform::DesktopEntry::StripControlCharacters(QString::fromStdWString(name));
    return clean.toStdWString();
}

bool CreateDesktopShortcut(const std::wstring& fileName, const std::wstring& target, const std::wstring& iconPath)
{
    const QString path = ShortcutPath(fileName);
    // A control character would make a scheme link fail to parse as a URL and be
    // taken for a program: drop them before deciding which the target is.
    const QString targetText = D7XPlatform::DesktopEntry::StripControlCharacters(QString::fromStdWString(target));
    if (path.isEmpty() || targetText.isEmpty())
        return false;

    D7XPlatform::DesktopEntry entry;
    entry.name = D7XPlatform::DesktopEntry::StripControlCharacters(WithoutLinkSuffix(QString::fromStdWString(fileName)));
    entry.comment = kShortcutDescription;
    entry.icon = QString::fromStdWString(iconPath);
    if (IsUrlTarget(targetText)) {
        entry.type = D7XPlatform::DesktopEntry::Type::Link;
        entry.url = targetText;
    } else {
        entry.type = D7XPlatform::DesktopEntry::Type::Application;
        entry.exec = QStringList{targetText};
    }
    return D7XPlatform::WriteDesktopEntryFile(path, entry);
}

bool CreateGameDesktopShortcut(const std::wstring& fileName, const std::wstring& link, const std::wstring& runFilePath)
{
    const QString linkText = D7XPlatform::DesktopEntry::StripControlCharacters(QString::fromStdWString(link));
    const QString runFile = QString::fromStdWString(runFilePath);
    if (linkText.isEmpty() || !QFileInfo(runFile).isAbsolute())
        return false;
    const QString path = GameShortcutPath(fileName, linkText);
    if (path.isEmpty())
        return false;

    D7XPlatform::DesktopEntry entry;
    entry.type = D7XPlatform::DesktopEntry::Type::Application;
    entry.name = D7XPlatform::DesktopEntry::StripControlCharacters(WithoutLinkSuffix(QString::fromStdWString(fileName)));
    entry.comment = kShortcutDescription;
    entry.icon = GameIcon(runFile);
    entry.link = linkText;
    // The link goes to the program that answers it, as opening it would: the
    // launcher starts the game with the player's id and session and follows it;
    // a Play Games title's hand-off decides where the title runs.
    const QString handler =
        IsPlayGamesLink(linkText) ? ProgramConstants::PlayGamesHandoffProgram : ProgramConstants::LauncherProgram;
    entry.exec = {GetAppDirPath() + handler, linkText};
    return D7XPlatform::WriteDesktopEntryFile(path, entry);
}

std::wstring GetShortcutTargetPath(const QString& shortcutPath)
{
    const std::optional<D7XPlatform::DesktopEntry> entry = D7XPlatform::ReadDesktopEntryFile(shortcutPath);
    if (!entry)
        return {};
    return (entry->link.isEmpty() ? entry->Target() : entry->link).toStdWString();
}

void RemoveGameDesktopShortcuts(const std::wstring& uninstallKeyName)
{
    const std::optional<std::wstring> gpgId = ReadRegistryString(
        HKEY_LOCAL_MACHINE, UninstallRegConstants::UninstallPath + uninstallKeyName, UninstallRegConstants::ValueGpgId);
    QString appId = QString::fromStdWString(uninstallKeyName);
    if (appId.startsWith(QLatin1Char('{')))
        appId.remove(0, 1);
    if (appId.endsWith(QLatin1Char('}')))
        appId.chop(1);
    RemoveGameDesktopShortcuts(appId.toStdWString(), gpgId.value_or(std::wstring()));
}

void RemoveGameDesktopShortcuts(const std::wstring& appIdText, const std::wstring& gpgIdText)
{
    const QString desktop = QString::fromStdWString(GetDesktopPath());
    if (desktop.isEmpty())
        return;
    const QString appId = QString::fromStdWString(appIdText);
    const QString expected =
        gpgIdText.empty()
            ? QString::fromStdWString(LinkConstants::OpenLinkPrefix) + appId
            : QString::fromStdWString(LinkConstants::GpgGuardShortcutLinkFormat).arg(QString::fromStdWString(gpgIdText), appId);

    QDirIterator entries(desktop, QDir::Files | QDir::Hidden);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!entries.fileName().endsWith(kDesktopEntrySuffix, Qt::CaseSensitive))
            continue;
        if (!IsShortcutTo(path, expected))
            continue;
        if (!QFile::remove(path))
            D7XLOG("[Uninstall] Cannot remove the desktop shortcut %s", qUtf8Printable(path));
    }
}

bool IsProcessRunningByPath(QString path)
{
    return D7XPlatform::ProcessSnapshot::IsRunningExecutable(D7XPlatform::NativePath(path));
}

bool UninstallAntiCheatExpert(QString gameFolder)
{
    if (gameFolder.isEmpty() || !QFileInfo(gameFolder).isDir())
        return false;

    QDirIterator folders(gameFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (folders.fileName().compare(kAntiCheatFolderName, Qt::CaseInsensitive) != 0)
            continue;
        if (!HasAntiCheatSetup(folder))
            continue;

        const std::optional<std::wstring> uninstallString =
            ReadRegistryString(HKEY_LOCAL_MACHINE, kAntiCheatUninstallKey, kUninstallStringValue);
        if (!uninstallString || uninstallString->empty()) {
            D7XLOG("[Uninstall] AntiCheatExpert has no uninstaller entry");
            return false;
        }
        const QString program = D7XPlatform::NativePath(UnquotedProgram(QString::fromStdWString(*uninstallString)));
        if (program.isEmpty() || !QFileInfo(program).isFile()) {
            D7XLOG("[Uninstall] AntiCheatExpert uninstaller not found: %s", qUtf8Printable(program));
            return false;
        }
        D7XPlatform::ProcessRunLimits limits;
        limits.startTimeoutMs = 10000;
        limits.finishTimeoutMs = kAntiCheatUninstallTimeoutMs;
        const D7XPlatform::ProcessRunResult result = D7XPlatform::RunProcess(program, {QStringLiteral("-q")}, limits);
        switch (result.outcome) {
        case D7XPlatform::ProcessRunResult::Outcome::Finished:
        case D7XPlatform::ProcessRunResult::Outcome::Crashed:
            D7XLOG("[Uninstall] AntiCheatExpert uninstaller ended (exit code %d)", result.exitCode);
            return true;
        case D7XPlatform::ProcessRunResult::Outcome::TimedOut:
        case D7XPlatform::ProcessRunResult::Outcome::NotStarted:
            D7XLOG("[Uninstall] AntiCheatExpert uninstaller failed: %s", qUtf8Printable(result.errorText));
            return false;
        }
        return false;
    }
    return false;
}

bool WriteAllBinary(const QString& path, const QByteArray& data)
{
    QString error;
    if (!D7XPlatform::AtomicFile::WriteAll(path, data, &error)) {
        qCritical().nospace() << "<D7XUtils::WriteAllBinary> Error: Failed to write! (" << path << ") " << error;
        return false;
    }
    return true;
}

} // namespace D7XUtils
