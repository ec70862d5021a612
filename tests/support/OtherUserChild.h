#pragma once

#include <functional>

#include <sys/types.h>

namespace D7XTest {

// Another local user, for tests of what such a user must not reach: "nobody".
constexpr uid_t kOtherUser = 65534;

// Only root may become another user; a test that needs one skips without it
// (it still runs as root here and in CI).
bool CanRunAsOtherUser();

// Forks a child that becomes kOtherUser (uid and gid), dies with the test
// program, runs `body` and exits with its result. The test program has
// threads, so `body` may make system calls only (no allocation, no Qt). The
// child's pid, or -1 when the fork failed.
pid_t StartAsOtherUser(const std::function<int()>& body);

// Waits for that child while the calling thread's event loop runs (it may be
// talking to a server of this thread), and kills it after `timeoutMs` (never
// when negative: the wait lasts as long as the child). Its exit code, or -1
// when it did not exit by itself.
int AwaitOtherUserChild(pid_t child, int timeoutMs);

} // namespace D7XTest
