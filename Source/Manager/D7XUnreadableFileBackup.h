#pragma once

#include "Platform/AtomicFile.h"

#include <QString>

// A data file the store could not read (sealed under another key, written by
// another user) may still hold what someone can recover with that key, so its
// bytes are kept before the file is overwritten. A kept copy is never
// overwritten: the first goes to "<file>.bak", later ones that differ from
// every kept copy to "<file>.bak.2", "<file>.bak.3", ... up to kMaxCopies. Two
// failed starts in a row therefore never cost the first copy.
namespace D7XUnreadableFileBackup {

constexpr int kMaxCopies = 10;

// "<path>.bak" for the first copy, "<path>.bak.<number>" for the later ones.
QString CopyPath(const QString& path, int number);

// Keeps the bytes of `path` (new copies written with `options`). Returns the
// copy that holds them (a new one, or one made earlier with the same bytes);
// empty when the file cannot be read, the copy cannot be written or every slot
// holds other bytes.
QString Keep(const QString& path, const D7XPlatform::AtomicFile::Options& options);

} // namespace D7XUnreadableFileBackup
