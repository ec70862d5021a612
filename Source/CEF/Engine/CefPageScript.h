#pragma once

#include "Source/CEF/Engine/CefMessageRouter.h"

#include <QString>

namespace CefPageScript {

// Name under which the page host publishes its query bridge on the web channel.
inline const QString kBridgeObjectName = QStringLiteral("d7xCefQueryBridge");

// The script every document gets before its own scripts run: Qt's web-channel
// client plus window.<query function> / window.<cancel function>.
QString Source(const CefMessageRouterConfig& config);

} // namespace CefPageScript
