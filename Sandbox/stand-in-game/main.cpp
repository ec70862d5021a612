// The stand-in game that sandbox builds ship as their run file: it writes what
// it was started with to "<its own path>.launch" (the working folder, then each
// argument, each ended by a NUL byte), then waits until it is ended by a signal
// (at most ten minutes, so a forgotten one ends by itself).
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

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

    // Written aside and renamed, so a reader never sees half a record.
    const std::string partial = record + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 1;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), record.c_str()) != 0)
        return 1;

    ::alarm(600);
    for (;;)
        ::pause();
}
