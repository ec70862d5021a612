#pragma once

#include <QString>

// Whether a drive's library tree (<base>/DrevixLibrary and its Caches, Common
// and Downloads folders) may be used. On a volume other than the home one the
// library sits at the mount root, where other users may have made or opened
// these folders; the launcher deletes and runs what it finds there, so, as ssh
// does with loose key folders, it refuses a folder that is a link, belongs to
// another user, or that group or others may write to. Missing folders are fine:
// the launcher makes them 0700.
namespace D7XLibraryFolderCheck {

// `libraryRoot`: the native <base>/DrevixLibrary. `why` gets the refusal.
bool IsUsable(const QString& libraryRoot, QString* why = nullptr);

// Makes the missing parts of the tree, each 0700. False (with `why`) when a
// folder cannot be made or the tree is not usable.
bool MakeTree(const QString& libraryRoot, QString* why = nullptr);

} // namespace D7XLibraryFolderCheck
