#pragma once

#include "Platform/CrashReport.h"

namespace D7XPlatform {

// The modules loaded in this process (the program and its shared libraries),
// as the "debug_meta" member of an event: with each module's load address, size
// and build id, the service can turn the raw return addresses of a stack into
// functions and lines.
sentry_value_t CrashModuleList();

} // namespace D7XPlatform
