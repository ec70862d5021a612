#pragma once

#include "Source/D7XLaunchRequest.h"

namespace D7XTest {

// A launch request with every value spelled out, for tables of expectations.
inline D7XLaunchRequest MakeLaunchRequest(const char* mode, const char* command, const char* gameId,
                                          const char* token = "", bool bypass = false)
{
    D7XLaunchRequest request;
    request.mode = QString::fromUtf8(mode);
    request.command = QString::fromUtf8(command);
    request.gameId = QString::fromUtf8(gameId);
    request.sessionToken = QString::fromUtf8(token);
    request.gpgBypass = bypass;
    return request;
}

} // namespace D7XTest
