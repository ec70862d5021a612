#include "tests/support/ChildLifetime.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace D7XTest {

void EndWithTestProgram(QProcess& process, int signal, std::function<void()> alsoInChild)
{
    const pid_t testProgram = ::getpid();
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([testProgram, signal, alsoInChild = std::move(alsoInChild)] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The test program may have ended before the line above took effect.
        if (::getppid() != testProgram)
            ::_exit(127);
        if (alsoInChild)
            alsoInChild();
    });
}

} // namespace D7XTest
