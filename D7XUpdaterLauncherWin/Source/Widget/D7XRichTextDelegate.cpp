/*
 * Renders each list item's display text as HTML and turns mouse moves and left-button releases
 * over its links into a hand cursor and a browser launch. paint, sizeHint and editorEvent each
 * build a throwaway QTextDocument through LoadHtml from the same option, so the painted row, its
 * height and the hit-tested positions all come from one layout. The hand-cursor state is one
 * file-wide flag shared by every delegate instance.
 */
#include "D7XUpdaterLauncherWin/Source/Widget/D7XRichTextDelegate.h"

#include "Platform/ExternalUrl.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace {

// True while this file has pushed one PointingHandCursor override; it stops a second push, since
// each setOverrideCursor needs its own restoreOverrideCursor.
bool g_handCursorSet = false;

constexpr int kPadding = 6;

// Every line of every block is forced to this many pixels, whatever the font size.
constexpr int kLineHeight = 20;

// One layout for painting, sizing and hit-testing: a row is exactly as tall as
// what it paints. Links take the view's link colour; the HTML reader would
// otherwise give them the application's default blue.
void LoadHtml(QTextDocument& document, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    document.setDefaultFont(option.font);
    document.setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(option.palette.color(QPalette::Link).name(QColor::HexRgb)));
    document.setHtml(index.data(Qt::DisplayRole).toString());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(0);
        format.setBottomMargin(0);
        format.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);
    }
    // Wrapping width leaves kPadding on both sides, e.g. 300 - 12 = 288 pixels for a 300-pixel
    // row; all three callers use it, so line breaks match.
    document.setTextWidth(option.rect.width() - 2 * kPadding);
}

// The note comes from a server: only web addresses leave the updater.
void OpenLink(const QString& href)
{
    // Anything else, including a relative href with no scheme, is dropped without a message.
    const QUrl url(href);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        D7XPlatform::OpenExternalUrl(url);
}

} // namespace

D7XRichTextDelegate::D7XRichTextDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

D7XRichTextDelegate::~D7XRichTextDelegate() = default;

bool D7XRichTextDelegate::HandCursorSet()
{
    return g_handCursorSet;
}

void D7XRichTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QTextDocument document;
    LoadHtml(document, option, index);
    painter->translate(option.rect.topLeft() + QPoint(kPadding, kPadding));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    // Plain text is drawn in a fixed grey whatever the palette; links keep the colour from
    // LoadHtml's style sheet.
    context.palette.setColor(QPalette::Text, QColor(QStringLiteral("#B0B0B0")));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize D7XRichTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTextDocument document;
    LoadHtml(document, option, index);
    return QSize(option.rect.width(), static_cast<int>(document.size().height() + 2 * kPadding));
}

bool D7XRichTextDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    QTextDocument document;
    LoadHtml(document, option, index);
    // Maps the mouse into document coordinates by removing the cell origin and the same padding
    // paint translates by.
    const QPointF position = mouse->position() - option.rect.topLeft() - QPointF(kPadding, kPadding);
    const QString anchor = document.documentLayout()->anchorAt(position);

    if (event->type() == QEvent::MouseMove) {
        if (!anchor.isEmpty()) {
            if (!g_handCursorSet)
                QApplication::setOverrideCursor(Qt::PointingHandCursor);
            g_handCursorSet = true;
        } else if (g_handCursorSet) {
            QApplication::restoreOverrideCursor();
            g_handCursorSet = false;
        }
        return false;
    }
    // A left release over a link returns true, reporting the event as handled; any other release
    // returns false.
    if (mouse->button() == Qt::LeftButton && !anchor.isEmpty()) {
        OpenLink(anchor);
        return true;
    }
    return false;
}
