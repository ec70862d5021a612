/*
 * Registers a URL scheme in two places and rewrites only what differs from the wanted state.
 * Ensure checks the scheme first. EnsureRegistry then compares the classes-root command with
 * CommandFor and writes the key's three strings only on a mismatch. EnsureDesktopEntry compares
 * the serialized entry built by EntryFor with the file on disk, rewrites it when they differ, and
 * only then starts a MIME cache refresh. Both steps run even when the first fails, and both report
 * into one shared change flag.
 */
#include "Platform/UrlSchemeRegistration.h"

#include "Platform/DesktopEntry.h"
#include "Platform/KnownFolders.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RegistryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

namespace D7XPlatform::UrlSchemeRegistration {

namespace {

// Finish timeout handed to RunProcess for update-desktop-database.
constexpr int kMimeCacheRefreshTimeoutMs = 15000;

DesktopEntry EntryFor(const Scheme& scheme)
{
    DesktopEntry entry;
    entry.type = DesktopEntry::Type::Application;
    entry.name = scheme.displayName;
    entry.exec = {scheme.program};
    // %u lets the opener pass the single URL being opened to the program.
    entry.execFieldCode = QStringLiteral("%u");
    entry.mimeTypes = {QStringLiteral("x-scheme-handler/") + scheme.scheme};
    // Hidden from menus but still found as the scheme's MIME handler.
    entry.noDisplay = true;
    entry.icon = scheme.icon;
    entry.startupWmClass = scheme.startupWmClass;
    return entry;
}

// Desktops look handlers up in the folder's MIME cache; without the tool the
// entry is still found by a scan, only later. The tool runs like every other
// child (standard streams only, bounded) and on a worker thread, so a slow one
// never holds up the windows; the application waits for it at its end.
void RefreshMimeCache(const QString& folder)
{
    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (updater.isEmpty())
        return;
    // The lambda captures copies of both strings because it runs after this function has returned.
    QThreadPool::globalInstance()->start([updater, folder] {
        ProcessRunLimits limits;
        limits.finishTimeoutMs = kMimeCacheRefreshTimeoutMs;
        limits.terminateGraceMs = 1000;
        RunProcess(updater, {QStringLiteral("-q"), folder}, limits);
    });
}

bool EnsureRegistry(const Scheme& scheme, bool* changed)
{
    RegistryStore store;
    const QString command = CommandFor(scheme.program);
    const QString commandKey = CommandKeyPath(scheme.scheme);
    // Only the command is compared, so a matching command leaves the key's other two values
    // unchecked. A moved program makes the command differ, and then all three values are written.
    if (store.ReadString(RegistryHive::ClassesRoot, commandKey, QString()) == command)
        return true;
    // The && chain stops at the first failed write, and the earlier writes stay in the store.
    const bool written =
        store.WriteString(RegistryHive::ClassesRoot, scheme.scheme, QString(),
                          QStringLiteral("URL:%1 Protocol").arg(scheme.scheme))
        && store.WriteString(RegistryHive::ClassesRoot, scheme.scheme, QStringLiteral("URL Protocol"), QString())
        && store.WriteString(RegistryHive::ClassesRoot, commandKey, QString(), command);
    *changed = *changed || written;
    return written;
}

bool EnsureDesktopEntry(const Scheme& scheme, bool* changed, QString* error)
{
    const QString folder = ApplicationsFolder();
    const QString path = folder + QLatin1Char('/') + scheme.desktopFileId + QStringLiteral(".desktop");
    const DesktopEntry wanted = EntryFor(scheme);
    const std::optional<DesktopEntry> present = ReadDesktopEntryFile(path);
    // Any difference in the serialized text rewrites the whole file, not just the changed field,
    // for example a new icon.
    if (present && present->Serialize() == wanted.Serialize())
        return true;
    if (!KnownFolders::MakePrivateFolder(folder, 0755)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    if (!WriteDesktopEntryFile(path, wanted, error))
        return false;
    *changed = true;
    // The cache is refreshed only after a write, never when the entry was already current.
    RefreshMimeCache(folder);
    return true;
}

} // namespace

QString CommandKeyPath(const QString& scheme)
{
    return scheme + QStringLiteral("\\Shell\\Open\\Command");
}

QString CommandFor(const QString& program)
{
    // Both placeholders are filled in one pass, so the inserted program is not scanned again.
    // "/opt/d/launcher" gives "\"/opt/d/launcher\" \"%1\"", and the trailing %1 stays as the URL
    // placeholder.
    return QStringLiteral("\"%1\" \"%2\"").arg(program, QStringLiteral("%1"));
}

QString ApplicationsFolder()
{
    return KnownFolders::UserDataFolder() + QStringLiteral("/applications");
}

bool Ensure(const Scheme& scheme, bool* changed, QString* error)
{
    // A local flag lets the helpers record changes even when the caller passed no `changed`.
    bool anyChange = false;
    if (changed)
        *changed = false;
    // A slash in the desktop file id would put the file outside the applications folder.
    if (scheme.scheme.isEmpty() || !RegistryStore::IsValidKeyName(scheme.scheme) || scheme.program.isEmpty()
        || scheme.desktopFileId.isEmpty() || scheme.desktopFileId.contains(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("invalid scheme registration");
        return false;
    }
    const bool registryDone = EnsureRegistry(scheme, &anyChange);
    if (!registryDone && error)
        *error = QStringLiteral("cannot write the scheme's command to the registry store");
    // Runs even when the registry failed. If it fails too, its message replaces the registry one.
    const bool entryDone = EnsureDesktopEntry(scheme, &anyChange, error);
    if (changed)
        *changed = anyChange;
    return registryDone && entryDone;
}

} // namespace D7XPlatform::UrlSchemeRegistration
