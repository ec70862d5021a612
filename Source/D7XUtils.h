#pragma once

// The launcher's utility scope: plain functions, no instance and no state of
// their own, grouped by area. Include this header for all of them, or one area's
// header where only that is needed. The painting helpers need QtGui and live in
// the widget library: Source/Widget/D7XUtilsPainting.h.
#include "Source/D7XUtilsCrypto.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"
#include "Source/D7XUtilsMachine.h"
#include "Source/D7XUtilsShell.h"
