#include "Source/Manager/D7XUnreadableFileBackup.h"

#include <QFile>
#include <QFileInfo>

namespace D7XUnreadableFileBackup {

QString CopyPath(const QString& path, int number)
{
    const QString first = path + QStringLiteral(".bak");
    return number <= 1 ? first : first + QLatin1Char('.') + QString::number(number);
}

QString Keep(const QString& path, const D7XPlatform::AtomicFile::Options& options)
{
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = original.readAll();
    for (int number = 1; number <= kMaxCopies; ++number) {
        const QString copy = CopyPath(path, number);
        if (!QFileInfo::exists(copy))
            return D7XPlatform::AtomicFile::WriteAll(copy, bytes, options) ? copy : QString();
        // The same unreadable file seen again (a save that failed, a start
        // without sign-in) is kept once.
        QFile kept(copy);
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
            return copy;
    }
    return QString();
}

} // namespace D7XUnreadableFileBackup
