#pragma once

#include "Platform/AtomicFile.h"

#include <QString>

// A data file the store could not read (sealed under another key, written by
// another user) may still hold what someone can recover with that key, so its
// bytes are kept before the file is overwritten. The first copy goes to
// "<file>.bak", later ones that differ from every kept copy to "<file>.bak.2",
// "<file>.bak.3", ... up to kMaxCopies, so two failed starts in a row never cost
// the first copy. The slots stand oldest first: once all are taken, the oldest
// copy gives way (the others move down one slot) and the newest takes the last,
// since the file just found is the one most likely to hold the players now.
namespace D7XUnreadableFileBackup {

constexpr int kMaxCopies = 10;

// "<path>.bak" for the first copy, "<path>.bak.<number>" for the later ones.
QString CopyPath(const QString& path, int number);

// Keeps the bytes of `path` (new copies written with `options`). Returns the
// copy that holds them (a new one, or one made earlier with the same bytes);
// empty when the file cannot be read or the copy cannot be written.
QString Keep(const QString& path, const D7XPlatform::AtomicFile::Options& options);

} // namespace D7XUnreadableFileBackup
