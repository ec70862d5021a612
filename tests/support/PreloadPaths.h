/* Paths of what a call of a preloaded library touched: a descriptor by the
 * path it has open, a name relative to a folder's descriptor as a path. For
 * the test libraries that watch or fail a program's file calls. */
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

static inline void PathOfFd(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, out, size - 1);
    out[length > 0 ? length : 0] = '\0';
}

static inline void PathAt(int folder, const char* name, char* out, size_t size)
{
    if (name[0] == '/' || folder == AT_FDCWD) {
        snprintf(out, size, "%s", name);
        return;
    }
    char base[PATH_MAX];
    PathOfFd(folder, base, sizeof base);
    snprintf(out, size, "%s/%s", base, name);
}
