#include "Platform/ExternalUrl.h"

#include <QProcess>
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
    QProcess opener;
    opener.setProgram(program);
    opener.setArguments({url.toString(QUrl::FullyEncoded)});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    return opener.startDetached();
}

} // namespace D7XPlatform
