/*
 * Finds the running executable through the /proc/self/exe link, and its folder; when the link
 * cannot be read, the folder falls back to the current working directory.
 */
#include "Platform/ProgramLocation.h"

#include <filesystem>
#include <system_error>

namespace D7XPlatform {

std::string ExecutablePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ExecutableDirectory()
{
    const std::string path = ExecutablePath();
    if (path.empty())
        return std::filesystem::current_path().string();
    return std::filesystem::path(path).parent_path().string();
}

} // namespace D7XPlatform
