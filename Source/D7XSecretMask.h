#pragma once

#include <QString>
#include <QStringList>

// The one place where secrets are masked before text reaches a log. A secret is
// the value of any "...token=" parameter (web tokens, session tokens), in a URL
// query or a "--name=value" argument.
namespace D7XSecretMask {

inline constexpr char kMask[] = "***";

QString MaskSecrets(const QString& text);
QString MaskSecrets(const QStringList& arguments); // joined with blanks

} // namespace D7XSecretMask
