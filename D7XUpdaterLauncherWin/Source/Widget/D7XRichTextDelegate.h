#pragma once

#include <QStyledItemDelegate>

class QTextDocument;

// Draws each line of the release-note list as HTML and opens its links (http
// and https only) in the system browser.
class D7XRichTextDelegate : public QStyledItemDelegate
{
public:
    explicit D7XRichTextDelegate(QObject* parent);
    ~D7XRichTextDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether the delegate has set the pointing-hand override cursor.
    static bool HandCursorSet();
};
