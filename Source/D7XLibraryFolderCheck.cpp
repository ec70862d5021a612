/*
 * Checks every folder of a library tree (the root, then its Caches, Common and Downloads folders)
 * and makes the missing ones. IsUsable looks at each folder with lstat and lets a missing folder
 * pass; it refuses one that cannot be examined, is not a real folder, has another owner, or can be
 * written by group or others, and puts the reason in `why` when one is given. MakeTree checks the
 * tree, makes each folder 0700, then checks it again.
 */
#include "Source/D7XLibraryFolderCheck.h"

#include "Source/Constants/LibraryConstants.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XLibraryFolderCheck {
namespace {

// The root comes first, so MakeTree makes the parent before its three children.
QStringList TreeFolders(const QString& libraryRoot)
{
    QStringList folders{libraryRoot};
    for (const std::string& sub :
         {LibraryConstants::CachesFolder, LibraryConstants::CommonFolder, LibraryConstants::DownloadsFolder})
        folders.append(libraryRoot + QLatin1Char('/') + QString::fromStdString(sub));
    return folders;
}

void Say(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

bool IsUsable(const QString& libraryRoot, QString* why)
{
    for (const QString& folder : TreeFolders(libraryRoot)) {
        struct stat info {};
        // lstat rather than stat, so a symbolic link is judged as itself and fails the folder test
        // below instead of passing as its target.
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
            // Only a missing folder is allowed through; any other lstat error refuses the tree.
            if (errno == ENOENT)
                continue;
            Say(why, QStringLiteral("%1 cannot be examined").arg(folder));
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            Say(why, QStringLiteral("%1 is not a folder (a link or a file)").arg(folder));
            return false;
        }
        if (info.st_uid != ::geteuid()) {
            Say(why, QStringLiteral("%1 belongs to another user (uid %2)").arg(folder).arg(info.st_uid));
            return false;
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            // The mode is shown as four octal digits, e.g. a group-writable 0775 folder reads
            // "mode 0775".
            Say(why, QStringLiteral("%1 may be written by other users (mode %2)")
                         .arg(folder)
                         .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
            return false;
        }
    }
    return true;
}

bool MakeTree(const QString& libraryRoot, QString* why)
{
    if (!IsUsable(libraryRoot, why))
        return false;
    for (const QString& folder : TreeFolders(libraryRoot)) {
        // EEXIST counts as success, because folders that already exist were checked by the
        // IsUsable call above.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            Say(why, QStringLiteral("%1 cannot be made").arg(folder));
            return false;
        }
    }
    // Someone may have put a folder of theirs in place while the tree was made.
    return IsUsable(libraryRoot, why);
}

} // namespace D7XLibraryFolderCheck
