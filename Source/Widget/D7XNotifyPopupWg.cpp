/*
 * Builds a frameless, always-on-top, translucent popup of fixed size with an icon, a title, a
 * wrapping message and a small close button, and deletes itself when closed. ShowPopup fades it in
 * and arms a timer that fades it out and closes it. A click outside the close button emits the
 * game's index and app id, then closes the popup. The close button's image follows hover through
 * the event filter and press state through the pressed and released slots.
 */
#include "Source/Widget/D7XNotifyPopupWg.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"
#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XUrlImageLoaderMgr.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString ImagePath(const QString& name)
{
    return D7XUtils::GetResourcePath() + QStringLiteral("Images/") + name;
}

// Keeps the aspect ratio, so an 88x44 image scaled to 44 becomes 44x22; a null pixmap comes back
// unchanged.
QPixmap Scaled(const QPixmap& pixmap, int side)
{
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

D7XNotifyPopupWg::D7XNotifyPopupWg(const int& gameIdx, const QString& gameAppID, QString imgUrl,
                                   const QString& title, const QString& msg)
    : QWidget(nullptr), m_gameIndex(gameIdx), m_gameAppID(gameAppID)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Every close path deletes the popup, and D7XNotifySystemMgr watches for that through the
    // destroyed signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    m_closeButton = new QPushButton(this);
    m_closeButton->setIcon(QIcon(Scaled(D7XUtils::LoadPixmap(ImagePath(QStringLiteral("Img_Close_Normal.svg"))), 12)));
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setFixedSize(12, 12);
    m_closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet(QStringLiteral("border:none; padding: 0px; margin: 0px; background:transparent;"));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(44, 44);
    m_iconLabel->setStyleSheet(QStringLiteral("border-radius: 4px;"));
    // The tray image stays unless the downloaded image loads; m_hasGameImage records which of the
    // two is shown.
    m_iconLabel->setPixmap(Scaled(D7XUtils::LoadPixmap(ImagePath(QStringLiteral("Img_Tray_Normal.svg"))), 44));
    if (!imgUrl.isEmpty()) {
        // Only the cached download may replace the default image: the address
        // is never opened as a local file.
        QString path;
        if (D7XUrlImageLoaderMgr::GetInstance()->DownloadImageFile(imgUrl, path) && !path.isEmpty()) {
            const QPixmap image = D7XUtils::LoadPixmap(path);
            if (!image.isNull()) {
                m_iconLabel->setPixmap(Scaled(image, 44));
                m_hasGameImage = true;
            }
        }
    }

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #B0B0B0; font-size: 14px; font-weight: 600;"));
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Alarm texts come from the server (game names among them): shown as the
    // characters they are, markup too.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(title);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 13px;"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setText(msg);

    auto* textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    textColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textColumn->addWidget(m_titleLabel);
    textColumn->addSpacing(10);
    textColumn->addWidget(m_messageLabel);

    auto* contentRow = new QHBoxLayout;
    // Icon and text sit 18 px from the left, top and bottom edges, and the close button has its
    // own column 9 px from the top right.
    contentRow->setContentsMargins(18, 18, 0, 18);
    contentRow->setSpacing(0);
    contentRow->setAlignment(Qt::AlignVCenter);
    contentRow->addWidget(m_iconLabel);
    contentRow->addSpacing(10);
    contentRow->addLayout(textColumn);

    auto* closeColumn = new QHBoxLayout;
    closeColumn->setContentsMargins(0, 9, 9, 0);
    closeColumn->setSpacing(0);
    closeColumn->setAlignment(Qt::AlignRight | Qt::AlignTop);
    closeColumn->addWidget(m_closeButton);

    auto* mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(contentRow);
    mainLayout->addLayout(closeColumn);

    // Enter and Leave on the button switch its image in eventFilter, while pressed and released
    // pick the image from the button's down and hover state.
    m_closeButton->installEventFilter(this);
    connect(m_closeButton, &QPushButton::clicked, this, &D7XNotifyPopupWg::sl_OnBtnPressClosed);
    connect(m_closeButton, &QPushButton::pressed, this, &D7XNotifyPopupWg::sl_OnBtnCloseUiState);
    connect(m_closeButton, &QPushButton::released, this, &D7XNotifyPopupWg::sl_OnBtnCloseUiState);
}

void D7XNotifyPopupWg::ShowPopup(const QPoint& pos, int durationMs)
{
    // Both labels get the same 14 px font at weight 400 when the popup is shown.
    D7XUtils::FontHelper helper(this);
    helper.SetPixelSize(14, 400);
    m_titleLabel->setFont(helper.Font());
    m_messageLabel->setFont(helper.Font());

    move(pos);
    show();

    // The animation is a child of the popup and deletes itself when it stops.
    auto* fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
    fadeIn->setDuration(kFadeInMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    // The timer is bound to the popup, so it is dropped if the popup is closed and deleted before
    // it fires.
    QTimer::singleShot(durationMs, this, &D7XNotifyPopupWg::FadeOutAndClose);
}

void D7XNotifyPopupWg::FadeOutAndClose()
{
    auto* fadeOut = new QPropertyAnimation(this, "windowOpacity", this);
    fadeOut->setDuration(kFadeOutMs);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    // Closing at the end of the fade triggers delete-on-close.
    connect(fadeOut, &QPropertyAnimation::finished, this, &QWidget::close);
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void D7XNotifyPopupWg::sl_OnBtnPressClosed()
{
    close();
}

void D7XNotifyPopupWg::SetCloseImage(const QString& look)
{
    m_closeButton->setIcon(QIcon(D7XUtils::SvgToPixmap(ImagePath(QStringLiteral("Img_Close_%1.svg").arg(look)),
                                                       QSize(24, 24), 3.0)));
}

void D7XNotifyPopupWg::sl_OnBtnCloseUiState()
{
    // After a release the pointer may still be over the button, so Hover is shown rather than
    // Normal.
    if (m_closeButton->isDown())
        SetCloseImage(QStringLiteral("Pressed"));
    else
        SetCloseImage(m_closeButton->underMouse() ? QStringLiteral("Hover") : QStringLiteral("Normal"));
}

bool D7XNotifyPopupWg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_closeButton) {
        if (event->type() == QEvent::Enter)
            SetCloseImage(QStringLiteral("Hover"));
        else if (event->type() == QEvent::Leave)
            SetCloseImage(QStringLiteral("Normal"));
    }
    // Only swaps the image; the base filter's result lets the event go on to the button.
    return QWidget::eventFilter(watched, event);
}

void D7XNotifyPopupWg::mousePressEvent(QMouseEvent* event)
{
    // Presses inside the close button's area get the default handling, so they never count as a
    // click on the notification.
    if (m_closeButton->geometry().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The signal goes out before close(), which schedules the popup's deletion.
    emit sig_ClickedNotifyPopup(m_gameIndex, m_gameAppID);
    close();
    event->accept();
}

void D7XNotifyPopupWg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Paints the rounded panel itself because the translucent window has no background, and ends
    // the painter before the base paint runs.
    D7XUtils::PaintRoundedPanel(&painter, rect(), 8);
    painter.end();
    QWidget::paintEvent(event);
}
