// The stand-in game that sandbox builds ship as their run file: it writes what
// it was started with to "<its own path>.launch" (the working folder, then each
// argument, each ended by a NUL byte) and the descriptors it found open to
// "<its own path>.fds" (one number a line, written first), then waits until it
// is ended by a signal (at most ten minutes, so a forgotten one ends by itself).
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// Written aside and renamed, so a reader never sees half a record.
bool WriteRecord(const std::string& path, const std::string& content)
{
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written && std::rename(partial.c_str(), path.c_str()) == 0;
}

// The descriptors the game was started with (before it opened any itself).
std::string OpenDescriptors()
{
    std::string list;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return list;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(folder))
            continue;
        list += std::string(entry->d_name) + '\n';
    }
    ::closedir(folder);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    const std::string record = std::string(self, static_cast<size_t>(length)) + ".launch";
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return 1;

    std::string content = std::string(folder) + '\0';
    for (int i = 1; i < argc; ++i)
        content += std::string(argv[i]) + '\0';

    const std::string descriptors = OpenDescriptors();
    if (!WriteRecord(std::string(self, static_cast<size_t>(length)) + ".fds", descriptors) ||
        !WriteRecord(record, content))
        return 1;

    ::alarm(600);
    for (;;)
        ::pause();
}
