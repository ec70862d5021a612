/* A library a test preloads into a program to record, in order, the calls that
 * decide what of a change survives a power cut: syncs, renames, links and
 * unlinks, each with the paths it touched (a file descriptor by the path it has
 * open). One line per successful call, appended to the file that
 * D7X_FILE_ORDER_LOG names: "sync <path>", "rename <from> <to>",
 * "link <from> <to>", "unlink <path>". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/PreloadPaths.h"

static void Record(const char* what, const char* first, const char* second)
{
    const char* log = getenv("D7X_FILE_ORDER_LOG");
    if (!log)
        return;
    char line[3 * PATH_MAX];
    const int size = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "", second ? second : "");
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (size > 0 && write(fd, line, (size_t)size) < 0) {
        /* nothing to do: the test sees the line missing */
    }
    close(fd);
}

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) \
        real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int Synced(int fd, int result)
{
    if (result == 0) {
        char path[PATH_MAX];
        PathOfFd(fd, path, sizeof path);
        Record("sync", path, NULL);
    }
    return result;
}

int fsync(int fd)
{
    REAL(fsync);
    return Synced(fd, real_fsync(fd));
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    return Synced(fd, real_fdatasync(fd));
}

/* A call on two names, each relative to a folder's descriptor, that succeeded. */
static int RecordPair(const char* what, int result, int fromFolder, const char* from, int toFolder, const char* to)
{
    if (result == 0) {
        char a[PATH_MAX], b[PATH_MAX];
        PathAt(fromFolder, from, a, sizeof a);
        PathAt(toFolder, to, b, sizeof b);
        Record(what, a, b);
    }
    return result;
}

int rename(const char* from, const char* to)
{
    REAL(rename);
    return RecordPair("rename", real_rename(from, to), AT_FDCWD, from, AT_FDCWD, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    REAL(renameat);
    return RecordPair("rename", real_renameat(fromFolder, from, toFolder, to), fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    REAL(renameat2);
    return RecordPair("rename", real_renameat2(fromFolder, from, toFolder, to, flags), fromFolder, from, toFolder, to);
}

int link(const char* from, const char* to)
{
    REAL(link);
    return RecordPair("link", real_link(from, to), AT_FDCWD, from, AT_FDCWD, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    REAL(linkat);
    return RecordPair("link", real_linkat(fromFolder, from, toFolder, to, flags), fromFolder, from, toFolder, to);
}

int unlink(const char* path)
{
    REAL(unlink);
    const int result = real_unlink(path);
    if (result == 0)
        Record("unlink", path, NULL);
    return result;
}

int unlinkat(int folder, const char* name, int flags)
{
    REAL(unlinkat);
    char path[PATH_MAX];
    PathAt(folder, name, path, sizeof path); /* before: the name is gone after */
    const int result = real_unlinkat(folder, name, flags);
    if (result == 0)
        Record("unlink", path, NULL);
    return result;
}
