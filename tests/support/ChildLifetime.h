#pragma once

#include <csignal>

class QProcess;

namespace D7XTest {

// A child a test starts (a sandbox, a program under test) must not outlive the
// test program: one that crashes or is killed (a ctest time-out) runs no
// destructor, and a sandbox left running keeps its port, its files and its
// memory for the rest of the run. Call before starting the process: the kernel
// kills the child as soon as the thread that started it ends, so the thread
// that starts it must be the one that stops it (the test's main thread).
// `signal` is SIGKILL, or SIGTERM for a child that must take its own children
// down with it (nginx's workers).
void EndWithTestProgram(QProcess& process, int signal = SIGKILL);

} // namespace D7XTest
