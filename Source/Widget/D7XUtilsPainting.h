#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QLayout;
class QPainter;

// The painting and layout helpers of the utility scope; they need QtGui and
// QtWidgets, so they live in the widget library.
namespace D7XUtils {

// A crisp rendering of an SVG file for a high-resolution screen: a pixmap of
// logicalSize x ratio pixels (rounded half away from zero) that reports that
// device pixel ratio. A file that is not a valid SVG gives a null pixmap.
QPixmap SvgToPixmap(const QString& path, const QSize& logicalSize, double devicePixelRatio);

// Any image file: SVG rendered at its own default size, other formats through
// Qt's image readers; null when nothing can read it.
QPixmap LoadPixmap(const QString& path);

// The dark rounded panel behind notification popups (solid #1F2021); the
// painter's pen and brush are given back as they were.
void PaintRoundedPanel(QPainter* painter, const QRect& rect, double radius);

// Empties a layout: its widgets are deleted at once, nested layouts are emptied
// the same way and deleted. A null layout does nothing.
void ClearLayout(QLayout* layout);

} // namespace D7XUtils
