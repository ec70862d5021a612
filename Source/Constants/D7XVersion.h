#pragma once

// The launcher's own version. It is set once, in the top CMakeLists.txt, and
// compiled into one small object of its own (D7XVersion.cpp): changing it, or
// making a launcher of another version, relinks the programs instead of
// rebuilding the libraries.
namespace D7XVersion {

const char* LauncherVersion();

} // namespace D7XVersion
