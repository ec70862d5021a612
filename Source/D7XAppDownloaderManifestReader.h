#pragma once

#include "Source/D7XAppDownloaderManifest.h"

#include <QString>

#include <cstdint>
#include <string_view>

// The single pass over a manifest file behind Manifest::Parse: the bytes are
// read in blocks, hashed and handed to a streaming JSON reader that fills the
// compact model as the entries go by. No document tree is built, and the file
// is never held in memory whole.
namespace D7XL::ManifestModel::Detail {

struct ReadResult
{
    enum class Outcome {
        Ok,
        Unreadable,  // the file could not be opened or read to its end
        Malformed,   // not JSON, not an object, nested too deep, a tree key given twice
        UnsafeEntry, // see `offendingPath`
    };
    Outcome outcome = Outcome::Ok;
    QString hash;           // XXH3-64 text of every byte of the file; empty when it could not be read whole
    QString offendingPath;  // the entry path that was refused
};

// Reads `path` into `manifest` (which must be empty): header, directories,
// files, and the unsorted path index. Entry paths are checked one by one here;
// duplicates are the caller's to find, once every path is known.
ReadResult ReadManifestFile(const QString& path, Manifest& manifest);

// The string a top-level key of the manifest file holds (the last one when the
// key repeats); empty when the key is absent or no string, or the file is no
// JSON object. For callers that need one key of a cached manifest: nothing of
// the file tree is kept.
QString ReadTopLevelString(const QString& path, std::string_view key);

// XXH3-64 of a case-folded relative path: two files whose paths differ only in
// case share it.
std::uint64_t FoldedPathHash(QStringView relative);

} // namespace D7XL::ManifestModel::Detail
