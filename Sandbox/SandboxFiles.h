#pragma once

#include "Sandbox/SandboxRoutes.h"

#include <QString>

namespace D7XSandbox {

// Files the sandbox hands out from a folder of its state (the CDN tree, the
// review builds).
namespace SandboxFiles {

// The file `relative` (a request path, already decoded) below `root`; empty
// when the path climbs out of the root or names no regular file.
QString Resolve(const QString& root, const QString& relative);

// Answers with the file's bytes. With `honourRange`, a single byte range of the
// request gets 206 with Content-Range (416 past the end); otherwise, or for
// several ranges, the whole file goes out with 200, as from a server that does
// not do ranges.
Answer Serve(const Request& request, const QString& file, bool honourRange);

} // namespace SandboxFiles
} // namespace D7XSandbox
