#pragma once

#include <csignal>
#include <functional>

class QProcess;

namespace D7XTest {

// A child a test starts (a sandbox, a program under test) must not outlive the
// test program: one that crashes or is killed (a ctest time-out) runs no
// destructor, and a sandbox left running keeps its port, its files and its
// memory for the rest of the run. Call before starting the process: the kernel
// kills the child as soon as the thread that started it ends, so the thread
// that starts it must be the one that stops it (the test's main thread).
// `signal` is SIGKILL, or SIGTERM for a child that must take its own children
// down with it (nginx's workers). `alsoInChild` is a set-up of the caller's own
// for the same moment (the process's own modifier would replace this one); it
// too may make system calls only.
void EndWithTestProgram(QProcess& process, int signal = SIGKILL, std::function<void()> alsoInChild = {});

} // namespace D7XTest
