/* A library a test preloads into a program to make the file system fail it at
 * one chosen moment, as a failing disk or a power cut would: an fsync that
 * reports EIO, or SIGKILL right before a change of a name. Set by environment
 * (tests/support/FileFaults.h spells it):
 *
 *   D7X_FAULT_ARM_AT_NAME=<path>  nothing fails until <path> got a name by a
 *                                 rename or a link, the D7X_FAULT_ARM_NTH time
 *                                 (1 when unset); unset: armed from the start
 *   D7X_FAULT_SYNC_FAILS=<path>   once armed, the next fsync of <path> fails with
 *                                 EIO, and so do the D7X_FAULT_SYNC_FAILURES - 1
 *                                 after it (1 when unset)
 *   D7X_FAULT_KILL_AT_CHANGE=<n>  once armed (and a sync failed, when syncs
 *                                 are asked to), SIGKILL before the nth rename,
 *                                 link or unlink ...
 *   D7X_FAULT_KILL_FROM=<prefix>  ... counting only those whose first path
 *                                 begins with <prefix>
 *
 * Paths as the kernel gives them (canonical); a descriptor by the path it has open. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/PreloadPaths.h"

static int g_namesSeen = 0;
static int g_syncsFailed = 0;
static int g_changesSeen = 0;

static const char* Setting(const char* name)
{
    const char* value = getenv(name);
    return value && value[0] ? value : NULL;
}

static int SyncFailuresAsked(void)
{
    if (!Setting("D7X_FAULT_SYNC_FAILS"))
        return 0;
    const char* count = Setting("D7X_FAULT_SYNC_FAILURES");
    return count ? atoi(count) : 1;
}

static int Armed(void)
{
    const char* name = Setting("D7X_FAULT_ARM_AT_NAME");
    if (!name)
        return 1;
    const char* nth = Setting("D7X_FAULT_ARM_NTH");
    return g_namesSeen >= (nth ? atoi(nth) : 1);
}

/* Before a rename, link or unlink of `from`: dies when it is the one asked for. */
static void BeforeChange(const char* from)
{
    const char* kill = Setting("D7X_FAULT_KILL_AT_CHANGE");
    if (!kill || !Armed() || (SyncFailuresAsked() > 0 && g_syncsFailed == 0))
        return;
    const char* prefix = Setting("D7X_FAULT_KILL_FROM");
    if (prefix && strncmp(from, prefix, strlen(prefix)) != 0)
        return;
    if (++g_changesSeen == atoi(kill))
        raise(SIGKILL);
}

/* After a rename or link that gave `to` its name. */
static void Named(int result, const char* to)
{
    const char* name = Setting("D7X_FAULT_ARM_AT_NAME");
    if (result == 0 && name && strcmp(name, to) == 0)
        ++g_namesSeen;
}

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) \
        real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int FailsNow(int fd)
{
    const char* target = Setting("D7X_FAULT_SYNC_FAILS");
    if (!target || g_syncsFailed >= SyncFailuresAsked() || !Armed())
        return 0;
    char path[PATH_MAX];
    PathOfFd(fd, path, sizeof path);
    if (strcmp(path, target) != 0)
        return 0;
    ++g_syncsFailed;
    errno = EIO;
    return 1;
}

int fsync(int fd)
{
    REAL(fsync);
    return FailsNow(fd) ? -1 : real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    return FailsNow(fd) ? -1 : real_fdatasync(fd);
}

/* Before a change from one name to another: `toPath` receives the second as a path. */
static void ChangePair(int fromFolder, const char* from, int toFolder, const char* to, char* toPath)
{
    char a[PATH_MAX];
    PathAt(fromFolder, from, a, sizeof a);
    PathAt(toFolder, to, toPath, PATH_MAX);
    BeforeChange(a);
}

int rename(const char* from, const char* to)
{
    REAL(rename);
    char b[PATH_MAX];
    ChangePair(AT_FDCWD, from, AT_FDCWD, to, b);
    const int result = real_rename(from, to);
    Named(result, b);
    return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    REAL(renameat);
    char b[PATH_MAX];
    ChangePair(fromFolder, from, toFolder, to, b);
    const int result = real_renameat(fromFolder, from, toFolder, to);
    Named(result, b);
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    REAL(renameat2);
    char b[PATH_MAX];
    ChangePair(fromFolder, from, toFolder, to, b);
    const int result = real_renameat2(fromFolder, from, toFolder, to, flags);
    Named(result, b);
    return result;
}

int link(const char* from, const char* to)
{
    REAL(link);
    char b[PATH_MAX];
    ChangePair(AT_FDCWD, from, AT_FDCWD, to, b);
    const int result = real_link(from, to);
    Named(result, b);
    return result;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    REAL(linkat);
    char b[PATH_MAX];
    ChangePair(fromFolder, from, toFolder, to, b);
    const int result = real_linkat(fromFolder, from, toFolder, to, flags);
    Named(result, b);
    return result;
}

int unlink(const char* path)
{
    REAL(unlink);
    BeforeChange(path);
    return real_unlink(path);
}

int unlinkat(int folder, const char* name, int flags)
{
    REAL(unlinkat);
    char path[PATH_MAX];
    PathAt(folder, name, path, sizeof path);
    BeforeChange(path);
    return real_unlinkat(folder, name, flags);
}
