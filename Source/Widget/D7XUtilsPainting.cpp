/*
 * Loads and renders images into pixmaps and provides two widget helpers: one paints a rounded dark
 * panel and one empties a layout. SVG files go through QSvgRenderer on a transparent pixmap with
 * antialiasing and smooth scaling switched on by PrepareSmoothPainter. Other image formats go
 * through Qt's image readers. A file nothing can read gives a null pixmap.
 */
#include "Source/Widget/D7XUtilsPainting.h"

#include <QColor>
#include <QImageReader>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>

namespace D7XUtils {
namespace {

void PrepareSmoothPainter(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

} // namespace

QPixmap SvgToPixmap(const QString& path, const QSize& logicalSize, double devicePixelRatio)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QPixmap();
    // Each side is rounded half away from zero, e.g. 25 x 1.5 = 37.5 becomes 38 pixels and 24 x
    // 1.25 becomes 30.
    const QSize pixelSize(static_cast<int>(std::lround(logicalSize.width() * devicePixelRatio)),
                          static_cast<int>(std::lround(logicalSize.height() * devicePixelRatio)));
    QPixmap pixmap(pixelSize);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        PrepareSmoothPainter(&painter);
        // With the painter scaled by the ratio, the SVG is rendered in logical coordinates and
        // still fills every device pixel.
        painter.scale(devicePixelRatio, devicePixelRatio);
        renderer.render(&painter, QRectF(0, 0, logicalSize.width(), logicalSize.height()));
    }
    // The painter has already ended at the closing brace, so painting is finished before the ratio
    // is set on the pixmap.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap LoadPixmap(const QString& path)
{
    // The format comes from the file's content, and it is empty when no image plugin recognises
    // the file.
    const QByteArray format = QImageReader(path).format();
    if (format.isEmpty())
        return QPixmap();
    if (format == "svg") {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            // This pixmap keeps a device pixel ratio of 1, unlike SvgToPixmap. An SVG the renderer
            // rejects falls through to QPixmap(path).
            QPixmap pixmap(renderer.defaultSize());
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            PrepareSmoothPainter(&painter);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
            return pixmap;
        }
    }
    return QPixmap(path);
}

void PaintRoundedPanel(QPainter* painter, const QRect& rect, double radius)
{
    if (!painter)
        return;
    const QPen pen = painter->pen();
    const QBrush brush = painter->brush();
    painter->fillRect(rect, Qt::transparent);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath panel;
    // AbsoluteSize makes the radius a count of pixels rather than a percentage of the rectangle's
    // size.
    panel.addRoundedRect(QRectF(rect), radius, radius, Qt::AbsoluteSize);
    painter->fillPath(panel, QColor(0x1F, 0x20, 0x21));
    painter->setPen(pen);
    painter->setBrush(brush);
}

void ClearLayout(QLayout* layout)
{
    if (!layout)
        return;
    // takeAt(0) detaches each item before it is deleted, and the loop stops when takeAt returns
    // null on the empty layout.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
            delete item;
        } else if (QLayout* nested = item->layout()) {
            // A nested layout is its own layout item: deleting it deletes the
            // item, and deleting the item again would free it twice.
            ClearLayout(nested);
            delete nested;
        } else {
            delete item; // spacers
        }
    }
}

} // namespace D7XUtils
