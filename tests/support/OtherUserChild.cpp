#include "tests/support/OtherUserChild.h"

#include <QDeadlineTimer>
#include <QTest>

#include <csignal>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace D7XTest {

bool CanRunAsOtherUser()
{
    return ::geteuid() == 0;
}

pid_t StartAsOtherUser(const std::function<int()>& body)
{
    const pid_t testProgram = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
        ::_exit(120);
    // After the change of user, which clears it; the test program may have
    // ended before this took effect.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != testProgram)
        ::_exit(121);
    ::_exit(body());
}

int AwaitOtherUserChild(pid_t child, int timeoutMs)
{
    int status = 0;
    const QDeadlineTimer deadline(timeoutMs); // a negative bound never expires
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QTest::qWait(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace D7XTest
