#pragma once

#include "tests/support/TestPaths.h"

#include <QProcessEnvironment>
#include <QString>

namespace D7XTest {

// One fault the file system meets a program with, at a chosen moment, through
// the preloaded d7x-file-fault-injector (FileFaultInjector.c says how it
// works). Paths are canonical, as the kernel names open files.
struct FileFault
{
    // Nothing fails before this path got a name (by a rename or a link) for
    // the armNth time; empty: from the start.
    QString armAtName;
    int armNth = 1;
    // Then the next fsync of this path fails with EIO, and so many more
    // after it that syncFailures fail in a row.
    QString syncFails;
    int syncFailures = 1;
    // Then (after the first failed sync, when syncs are to fail) the program dies by
    // SIGKILL right before its killAtChange-th rename, link or unlink, counting
    // only those whose first path begins with killFrom when it is given.
    int killAtChange = 0;
    QString killFrom;

    // Added to a child's environment.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LD_PRELOAD"), TestProgramDir() + QStringLiteral("/d7x-file-fault-injector.so"));
        if (!armAtName.isEmpty()) {
            environment.insert(QStringLiteral("D7X_FAULT_ARM_AT_NAME"), armAtName);
            environment.insert(QStringLiteral("D7X_FAULT_ARM_NTH"), QString::number(armNth));
        }
        if (!syncFails.isEmpty()) {
            environment.insert(QStringLiteral("D7X_FAULT_SYNC_FAILS"), syncFails);
            environment.insert(QStringLiteral("D7X_FAULT_SYNC_FAILURES"), QString::number(syncFailures));
        }
        if (killAtChange > 0)
            environment.insert(QStringLiteral("D7X_FAULT_KILL_AT_CHANGE"), QString::number(killAtChange));
        if (!killFrom.isEmpty())
            environment.insert(QStringLiteral("D7X_FAULT_KILL_FROM"), killFrom);
        return environment;
    }
};

} // namespace D7XTest
