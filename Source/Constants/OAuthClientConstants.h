#pragma once

#include <QString>

// The launcher's registrations with the identity providers, in the providers'
// own formats. These are placeholders of the right shape; a deployment sets
// its real identifiers here.
namespace OAuthClientConstants {
const QString GoogleClientId =
    QStringLiteral("000000000000-drevixlauncherplaceholder0000000.apps.googleusercontent.com");
const QString FacebookAppId = QStringLiteral("00000000000000000");
const QString LineChannelId = QStringLiteral("0000000000");
const QString XClientId = QStringLiteral("DrevixLauncherPlaceholderClient000");
const QString AppleServicesId = QStringLiteral("com.drevix.launcher.signin.placeholder1");
const QString TelegramBotId = QStringLiteral("0000000000");
} // namespace OAuthClientConstants
