#pragma once

#include <functional>

namespace D7XPlatform {

// Hands a task to the thread of the Qt application object (the GUI thread).
// Without an application object the task is dropped (false). On that thread it
// runs at once, before the call returns; from any other thread it is queued and
// runs later in the event loop, tasks from one thread in the order they came.
bool RunOnMainThread(std::function<void()> task);

} // namespace D7XPlatform
