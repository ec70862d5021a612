#include "tests/support/OtherUserChild.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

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
    bool exited = false;
    const QDeadlineTimer deadline(timeoutMs); // a negative bound never expires
    // The event loop waits for events in between, rather than sleeping: a
    // server of this thread that the child talks to answers at once.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    if (!exited) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace D7XTest
