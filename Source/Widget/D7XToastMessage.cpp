/*
 * Shows a word-wrapped message label and a 24-pixel close button over a rounded panel painted by
 * hand. The close icon tracks the button's state: an event filter swaps Normal and Hover on enter
 * and leave, and the pressed and released signals switch to Pressed and back. A click only hides
 * the toast, so it can be shown again.
 */
#include "Source/Widget/D7XToastMessage.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

QIcon CloseIcon(const QString& look)
{
    return QIcon(D7XUtils::SvgToPixmap(
        D7XUtils::GetResourcePath() + QStringLiteral("Images/Img_Close_%1.svg").arg(look), QSize(24, 24), 3.0));
}

} // namespace

D7XToastMessage::D7XToastMessage(QWidget* parent) : QWidget(parent)
{
    // Lets the area outside the rounded panel's corners stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 13px;"));

    m_closeButton = new QPushButton(this);
    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(24, 24);
    m_closeButton->setIconSize(QSize(24, 24));
    m_closeButton->setStyleSheet(QStringLiteral("border:none; background:transparent;"));
    m_closeButton->setIcon(CloseIcon(QStringLiteral("Normal")));
    m_closeButton->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(m_message, 1);
    // Stretch 1 gives the message all the spare width; the button is held at the top, so a message
    // that wraps onto several lines leaves it at the top right.
    layout->addWidget(m_closeButton, 0, Qt::AlignTop);

    connect(m_closeButton, &QPushButton::pressed, this, &D7XToastMessage::sl_OnBtnCloseUiState);
    connect(m_closeButton, &QPushButton::released, this, &D7XToastMessage::sl_OnBtnCloseUiState);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::hide);
}

void D7XToastMessage::SetMessage(const QString& text)
{
    m_message->setText(text);
}

void D7XToastMessage::sl_OnBtnCloseUiState()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    // sender() is null on a direct call, and then the icon is left unchanged.
    if (!button)
        return;
    if (button->isDown())
        button->setIcon(CloseIcon(QStringLiteral("Pressed")));
    else
        button->setIcon(CloseIcon(button->underMouse() ? QStringLiteral("Hover") : QStringLiteral("Normal")));
}

bool D7XToastMessage::eventFilter(QObject* watched, QEvent* event)
{
    // While the button is held down, entering or leaving keeps the Pressed look.
    if (watched == m_closeButton && !m_closeButton->isDown()) {
        if (event->type() == QEvent::Enter)
            m_closeButton->setIcon(CloseIcon(QStringLiteral("Hover")));
        else if (event->type() == QEvent::Leave)
            m_closeButton->setIcon(CloseIcon(QStringLiteral("Normal")));
    }
    // The event is not consumed; the filter only changes the icon.
    return QWidget::eventFilter(watched, event);
}

void D7XToastMessage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    D7XUtils::PaintRoundedPanel(&painter, rect(), 8);
    painter.end();
    QWidget::paintEvent(event);
}
