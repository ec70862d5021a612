#include "tests/support/ChildLifetime.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace D7XTest {

void EndWithTestProgram(QProcess& process, int signal)
{
    const pid_t testProgram = ::getpid();
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([testProgram, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The test program may have ended before the line above took effect.
        if (::getppid() != testProgram)
            ::_exit(127);
    });
}

} // namespace D7XTest
