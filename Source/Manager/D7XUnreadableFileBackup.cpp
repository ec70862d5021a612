#include "Source/Manager/D7XUnreadableFileBackup.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace D7XUnreadableFileBackup {

namespace {

// Every slot holds other bytes: the new copy is written whole first, so a
// failed write drops nothing; then the oldest goes and the rest move down.
QString KeepInPlaceOfTheOldest(const QString& path, const QByteArray& bytes,
                               const D7XPlatform::AtomicFile::Options& options)
{
    const QString incoming = path + QStringLiteral(".bak.new");
    if (!D7XPlatform::AtomicFile::WriteAll(incoming, bytes, options))
        return QString();
    QFile::remove(CopyPath(path, 1));
    for (int number = 2; number <= kMaxCopies; ++number) {
        const QByteArray from = QFile::encodeName(CopyPath(path, number));
        const QByteArray to = QFile::encodeName(CopyPath(path, number - 1));
        std::rename(from.constData(), to.constData());
    }
    const QString newest = CopyPath(path, kMaxCopies);
    const QByteArray from = QFile::encodeName(incoming);
    const QByteArray to = QFile::encodeName(newest);
    if (std::rename(from.constData(), to.constData()) != 0) {
        QFile::remove(incoming);
        return QString();
    }
    return newest;
}

} // namespace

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
    return KeepInPlaceOfTheOldest(path, bytes, options);
}

} // namespace D7XUnreadableFileBackup
