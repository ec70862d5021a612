/*
 * Installs an icon into the user's hicolor theme. For each size in kSizes, Install draws the
 * source into a transparent square, encodes it as PNG and writes it only when the file on disk
 * differs. Draw and EncodePng return empty results on failure, which Install reports as an error
 * for that size, leaving files already written for earlier sizes in place. PathFor builds each
 * target path under HicolorFolder.
 */
#include "Platform/DesktopIcon.h"

#include "Platform/AtomicFile.h"
#include "Platform/KnownFolders.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace D7XPlatform::DesktopIcon {

namespace {

// A name holding "/", or one that is "." or "..", would put the PNG outside the apps folder that
// PathFor builds.
bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

// The source drawn into a square of `size`, centred, its proportions kept. A
// vector image is drawn at that size, not scaled from a bitmap.
QImage Draw(const QString& sourcePath, int size)
{
    QImageReader reader(sourcePath);
    const QSize natural = reader.size();
    // An invalid size means the file could not be read or its format does not report one; either
    // way nothing is drawn.
    if (!natural.isValid() || natural.isEmpty())
        return {};
    // Example: a 200x100 source at size 64 is read as 64x32.
    reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio));
    const QImage drawn = reader.read();
    if (drawn.isNull())
        return {};
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // For that 64x32 image the offset is (0, 16), leaving transparent bands above and below.
    painter.drawImage((size - drawn.width()) / 2, (size - drawn.height()) / 2, drawn);
    painter.end();
    return square;
}

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save gives an empty array, which Install reports as a failure to draw.
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString HicolorFolder()
{
    return KnownFolders::UserDataFolder() + QStringLiteral("/icons/hicolor");
}

QString PathFor(const QString& name, int size)
{
    return HicolorFolder() + QStringLiteral("/%1x%1/apps/%2.png").arg(size).arg(name);
}

bool Install(const QString& name, const QString& sourcePath, bool* changed, QString* error)
{
    if (changed)
        *changed = false;
    if (!IsPlainName(name)) {
        if (error)
            *error = QStringLiteral("invalid icon name");
        return false;
    }
    for (const int size : kSizes) {
        const QByteArray png = EncodePng(Draw(sourcePath, size));
        if (png.isEmpty()) {
            if (error)
                *error = QStringLiteral("cannot draw %1 at %2 pixels").arg(sourcePath).arg(size);
            return false;
        }
        const QString path = PathFor(name, size);
        // A missing file reads as empty and never equals a PNG; an identical file is left alone,
        // so `changed` stays false when nothing differs.
        if (ReadAll(path) == png)
            continue;
        // Everything before the last "/", that is the <N>x<N>/apps folder.
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (!KnownFolders::MakePrivateFolder(folder, 0755)) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(folder);
            return false;
        }
        AtomicFile::Options options;
        // Owner read and write, group and others read: mode 0644.
        options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther;
        if (!AtomicFile::WriteAll(path, png, options, error))
            return false;
        if (changed)
            *changed = true;
    }
    return true;
}

} // namespace D7XPlatform::DesktopIcon
