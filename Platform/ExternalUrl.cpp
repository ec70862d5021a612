#include "Platform/ExternalUrl.h"

#include "Platform/DetachedProcess.h"

#include <QStringList>

namespace D7XPlatform {

bool OpenExternalUrl(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return false;

    QString program = qEnvironmentVariable("D7X_URL_OPENER");
    if (program.isEmpty())
        program = QStringLiteral("xdg-open");

    // The address travels as one argument of an argument list: no shell ever
    // reads it, so nothing in it can become a second command.
    return StartDetachedProcess(program, {url.toString(QUrl::FullyEncoded)}, QString(), ChildStreams::Null);
}

} // namespace D7XPlatform
