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

bool g_handCursorSet = false;

constexpr int kPadding = 6;

void LoadHtml(QTextDocument& document, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    document.setDefaultFont(option.font);
    document.setHtml(index.data(Qt::DisplayRole).toString());
}

// The note comes from a server: only web addresses leave the updater.
void OpenLink(const QString& href)
{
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
    const QRect area = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    document.setTextWidth(area.width());
    painter->translate(area.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    context.palette.setColor(QPalette::Text, QColor(QStringLiteral("#B0B0B0")));
    // Links must stand out on the dark panel.
    context.palette.setColor(QPalette::Link, QColor(QStringLiteral("#9B82FF")));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize D7XRichTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTextDocument document;
    LoadHtml(document, option, index);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(0);
        format.setBottomMargin(0);
        format.setLineHeight(20, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);
    }
    document.setTextWidth(option.rect.width() - 2 * kPadding);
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
    document.setTextWidth(option.rect.width() - 2 * kPadding);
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
    if (mouse->button() == Qt::LeftButton && !anchor.isEmpty()) {
        OpenLink(anchor);
        return true;
    }
    return false;
}
