#include "Source/Constants/D7XVersion.h"

// D7X_VERSION_TEXT comes from the build, for this one file only.
const char* D7XVersion::LauncherVersion()
{
    return D7X_VERSION_TEXT;
}
