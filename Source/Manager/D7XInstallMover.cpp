#include "Source/Manager/D7XInstallMover.h"

#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XFileLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path PathOf(const QString& path)
{
    return fs::path(path.toStdString());
}

// Renames, replacing a file at `to`; across devices the file is copied beside
// `to` and renamed over it, so `to` is never a cut copy.
bool MoveFile(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    fs::rename(PathOf(from), PathOf(to), code);
    if (!code)
        return true;
    if (code != std::errc::cross_device_link) {
        *error = QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromStdString(code.message()));
        return false;
    }
    const QString partial = to + QStringLiteral(".d7x-partial");
    fs::copy_file(PathOf(from), PathOf(partial), fs::copy_options::overwrite_existing, code);
    if (!code)
        fs::rename(PathOf(partial), PathOf(to), code);
    if (!code)
        fs::remove(PathOf(from), code);
    if (code) {
        fs::remove(PathOf(partial));
        *error = QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromStdString(code.message()));
        return false;
    }
    return true;
}

bool Exists(const QString& path)
{
    std::error_code code;
    return fs::symlink_status(PathOf(path), code).type() != fs::file_type::not_found && !code;
}

bool IsFolder(const QString& path)
{
    std::error_code code;
    return fs::symlink_status(PathOf(path), code).type() == fs::file_type::directory;
}

// Every file below `root` (links as files, never followed), relative, with the
// install information last so a game is never marked installed before its files
// are all in place.
QStringList StagedFiles(const QString& root)
{
    const QString info = QString::fromStdString(LibraryConstants::InstallInfoFileName);
    QStringList files;
    bool hasInfo = false;
    const QDir base(root);
    QDirIterator walk(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = base.relativeFilePath(walk.next());
        if (relative == info)
            hasInfo = true;
        else
            files.append(relative);
    }
    files.sort();
    if (hasInfo)
        files.append(info);
    return files;
}

// Removes the folders below `root` that hold nothing, deepest first, and
// `root` itself when it is empty then; a file anywhere keeps its folders.
void RemoveEmptyFolders(const QString& root)
{
    QStringList folders;
    QDirIterator walk(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        folders.append(walk.next());
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
    QDir().rmdir(root);
}

struct MovedFile
{
    QString relative;
    bool setAside = false; // the installed file it replaced waits in the set-aside folder
    bool placed = false;   // the staged file is in the install folder
};

class Transaction
{
public:
    Transaction(const QString& staging, const QString& install)
        : m_staging(staging)
        , m_install(install)
        , m_setAside(D7XInstallMover::SetAsideFolder(staging))
    {
    }

    bool Run(const QStringList& files, QString* error)
    {
        // Files a failed earlier attempt could not bring back would be lost if
        // they were overwritten now.
        if (Exists(m_setAside)) {
            *error = QStringLiteral("files of an earlier update still wait in %1").arg(m_setAside);
            return false;
        }
        for (const QString& relative : files) {
            if (!MoveOne(relative, error)) {
                RollBack();
                return false;
            }
        }
        QDir(m_setAside).removeRecursively();
        return true;
    }

private:
    bool MoveOne(const QString& relative, QString* error)
    {
        const QString from = m_staging + QLatin1Char('/') + relative;
        const QString to = m_install + QLatin1Char('/') + relative;
        const QString aside = m_setAside + QLatin1Char('/') + relative;
        m_moved.push_back({relative});
        MovedFile& moved = m_moved.back();

        if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
            *error = QStringLiteral("cannot create the folder of %1").arg(to);
            return false;
        }
        if (Exists(to)) {
            if (IsFolder(to)) {
                *error = QStringLiteral("a folder stands where the build has the file %1").arg(to);
                return false;
            }
            if (!QDir().mkpath(QFileInfo(aside).absolutePath())) {
                *error = QStringLiteral("cannot create the folder of %1").arg(aside);
                return false;
            }
            if (!MoveFile(to, aside, error))
                return false;
            moved.setAside = true;
        }
        if (!MoveFile(from, to, error))
            return false;
        moved.placed = true;
        return true;
    }

    void RollBack()
    {
        bool restored = true;
        for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
            const QString staged = m_staging + QLatin1Char('/') + it->relative;
            const QString installed = m_install + QLatin1Char('/') + it->relative;
            const QString aside = m_setAside + QLatin1Char('/') + it->relative;
            QString error;
            if (it->placed && !MoveFile(installed, staged, &error)) {
                D7XLOG("Rollback: %s", qUtf8Printable(error));
                restored = false;
                continue;
            }
            if (it->setAside && !MoveFile(aside, installed, &error)) {
                D7XLOG("Rollback: %s", qUtf8Printable(error));
                restored = false;
            }
        }
        // Whatever could not go back stays set aside, never deleted.
        if (restored)
            QDir(m_setAside).removeRecursively();
    }

    QString m_staging;
    QString m_install;
    QString m_setAside;
    std::vector<MovedFile> m_moved;
};

} // namespace

QString D7XInstallMover::SetAsideFolder(const QString& stagingFolder)
{
    return QDir::cleanPath(stagingFolder) + QStringLiteral("~previous");
}

bool D7XInstallMover::Move(const QString& stagingFolder, const QString& installFolder, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    const QString staging = QDir::cleanPath(stagingFolder);
    const QString install = QDir::cleanPath(installFolder);
    if (!IsFolder(staging)) {
        why = QStringLiteral("no staged build in %1").arg(staging);
        return false;
    }

    const bool fresh = !Exists(install);
    if (fresh) {
        std::error_code code;
        fs::rename(PathOf(staging), PathOf(install), code);
        if (!code)
            return true;
        // Across devices, or refused: file by file into a new folder.
        if (!QDir().mkpath(install)) {
            why = QStringLiteral("cannot create %1").arg(install);
            return false;
        }
    } else if (!IsFolder(install)) {
        why = QStringLiteral("%1 is not a folder").arg(install);
        return false;
    }

    Transaction transaction(staging, install);
    if (!transaction.Run(StagedFiles(staging), &why)) {
        if (fresh)
            RemoveEmptyFolders(install);
        return false;
    }
    // Only the emptied folders are left.
    RemoveEmptyFolders(staging);
    return true;
}
