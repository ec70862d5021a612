/*
 * Shows the update-notice window: it asks the launcher API for the latest launcher and its release
 * note, lists the note, and on Update hands the fetched values to a D7XUpdaterWg. The constructor
 * builds the widgets in setupForm, refreshes the package cache and styles the widgets in initUi.
 * It then queues refreshUi and refreshTexts on the event loop, and refreshTexts relies on the
 * version and note that refreshUi fetched. The live window is published in g_current, so
 * CurrentReviewIpInfo can read its review fields.
 */
#include "D7XUpdaterLauncherWin/Source/Widget/D7XMainNotificationWg.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XRichTextDelegate.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterFonts.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterWg.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsMachine.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

// Atomic because the downloader reads it from its worker thread.
std::atomic<D7XMainNotificationWg*> g_current{nullptr};

QString FormText(const char* text)
{
    // Uses the context "D7XMainNotificationWgClass", unlike tr() in refreshTexts, which uses the
    // class's own name as context.
    return QCoreApplication::translate("D7XMainNotificationWgClass", text);
}

} // namespace

ReviewIpInfo CurrentReviewIpInfo()
{
    const D7XMainNotificationWg* window = g_current.load();
    // With no window yet, or one already destroyed, the result is the default: not a review
    // machine, with an empty version and IP.
    if (!window)
        return {};
    return {window->m_isInReviewIp, window->m_version, window->m_privateIp};
}

D7XMainNotificationWg::D7XMainNotificationWg()
{
    // Published first, so the review info can be reached as soon as the window exists.
    g_current = this;
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setupForm();
    // Rescans and prunes the Caches folder before any download, which sets the baseline that
    // findNewCachedManifest compares against.
    D7XPackageCacheMgr::GetInstance()->refreshCaches();
    D7XLOG("Drevix Updater Constructor Scan Finish");
    initUi();
    D7XLOG("Drevix Updater Constructor Init Finish");
    // A zero-delay single shot runs after the constructor returns, once the event loop turns. The
    // synchronous API requests in refreshUi hold the GUI thread until they answer.
    QTimer::singleShot(0, this, [this] {
        D7XLOG("Drevix Updater Constructor Single Shot Start ");
        refreshUi();
        refreshTexts();
        D7XLOG("Drevix Updater Constructor Single Shot End ");
    });
}

D7XMainNotificationWg::~D7XMainNotificationWg()
{
    // Disconnecting first keeps button signals from reaching a window being destroyed. The updater
    // window has no parent, so it is deleted here by hand.
    btnClose->disconnect(this);
    ObjBtnUpdate->disconnect(this);
    delete m_updaterWg;
    m_updaterWg = nullptr;
    g_current = nullptr;
}

void D7XMainNotificationWg::setupForm()
{
    // Keeps an object name that was already set.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("D7XMainNotificationWgClass"));
    setWindowTitle(FormText("D7XMainNotificationWg"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(14, 14, 14, 14);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    ObjLabelIcon = new QLabel(FormText("TextLabel"), this);
    ObjLabelIcon->setObjectName(QStringLiteral("ObjLabelIcon"));
    ObjLabelIcon->setFixedHeight(22);
    horizontalLayout->addWidget(ObjLabelIcon);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnClose = new QPushButton(FormText("X"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    horizontalLayout->addWidget(btnClose);
    verticalLayout->addLayout(horizontalLayout);

    auto* verticalLayout_3 = new QVBoxLayout;
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setSizeConstraint(QLayout::SetFixedSize);
    // Keeps the layout's default top margin and sets 18 on the other three sides; the two layouts
    // below likewise keep some default margins.
    verticalLayout_3->setContentsMargins(18, verticalLayout_3->contentsMargins().top(), 18, 18);
    auto* verticalLayout_2 = new QVBoxLayout;
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ObjLabelNotificationTittle = new QLabel(FormText("Find New Drevix Launcher Update"), this);
    ObjLabelNotificationTittle->setObjectName(QStringLiteral("ObjLabelNotificationTittle"));
    ObjLabelNotificationTittle->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(ObjLabelNotificationTittle);
    verticalLayout_2->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ObjLabelNotificationDescription = new QLabel(FormText("Please Install Drevix Launcher"), this);
    ObjLabelNotificationDescription->setObjectName(QStringLiteral("ObjLabelNotificationDescription"));
    ObjLabelNotificationDescription->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    ObjLabelNotificationDescription->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(ObjLabelNotificationDescription);
    verticalLayout_2->addItem(new QSpacerItem(20, 33, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ObjListView = new QListView(this);
    ObjListView->setObjectName(QStringLiteral("ObjListView"));
    ObjListView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ObjListView->setFixedHeight(206);
    verticalLayout_2->addWidget(ObjListView);
    verticalLayout_3->addLayout(verticalLayout_2);

    auto* verticalLayout_4 = new QVBoxLayout;
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(0);
    verticalLayout_4->setContentsMargins(0, 0, 0, verticalLayout_4->contentsMargins().bottom());
    verticalLayout_4->addItem(new QSpacerItem(20, 33, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(55, horizontalLayout_2->contentsMargins().top(), 55,
                                           horizontalLayout_2->contentsMargins().bottom());
    ObjBtnUpdate = new QPushButton(FormText("Update"), this);
    ObjBtnUpdate->setObjectName(QStringLiteral("ObjBtnUpdate"));
    ObjBtnUpdate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ObjBtnUpdate->setFixedSize(220, 44);
    horizontalLayout_2->addWidget(ObjBtnUpdate);
    verticalLayout_4->addLayout(horizontalLayout_2);
    verticalLayout_3->addLayout(verticalLayout_4);
    verticalLayout->addLayout(verticalLayout_3);
    // Relies on the object names set above to match any on_<name>_<signal> slots.
    QMetaObject::connectSlotsByName(this);
}

void D7XMainNotificationWg::initUi()
{
    setFixedSize(624, 482);
    // Created hidden, without a parent; sl_SystemUpdate shows it and the destructor frees it.
    m_updaterWg = new D7XUpdaterWg;

    // The delegate has the view as its parent, which frees it.
    ObjListView->setItemDelegate(new D7XRichTextDelegate(ObjListView));
    ObjListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ObjListView->setMouseTracking(true);
    ObjListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ObjListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ObjListView->setTextElideMode(Qt::ElideNone);
    ObjListView->setUniformItemSizes(false);
    ObjListView->setWordWrap(true);
    ObjListView->setAttribute(Qt::WA_TranslucentBackground);
    ObjListView->setWindowFlags(ObjListView->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The notes sit on the window's dark panel, whatever the application's
    // style; a long note scrolls on a thin dark bar.
    ObjListView->setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }"
        "QScrollBar::handle:vertical { background: #545454; border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    ObjListView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette notePalette = ObjListView->palette();
    // Links in the note keep the same violet whether visited or not.
    notePalette.setColor(QPalette::Link, QColor(QStringLiteral("#9B82FF")));
    notePalette.setColor(QPalette::LinkVisited, QColor(QStringLiteral("#9B82FF")));
    ObjListView->setPalette(notePalette);
    ObjLabelNotificationTittle->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    ObjLabelNotificationDescription->setStyleSheet(QStringLiteral("color: #B0B0B0;"));
    ObjBtnUpdate->setStyleSheet(QStringLiteral(
        "QPushButton { background: #7C5CFF; color: #FFFFFF; border: none; border-radius: 8px; }"
        "QPushButton:hover { background: #8E72FF; } QPushButton:pressed { background: #6A4AEB; }"));

    m_noteModel = new QStringListModel(this);
    // Six placeholder rows show until refreshTexts replaces them with three.
    m_noteModel->setStringList({QStringLiteral("..."), QStringLiteral("..."), QStringLiteral("..."),
                                QStringLiteral("..."), QStringLiteral("..."), QStringLiteral("...")});
    ObjListView->setModel(m_noteModel);

    const QPixmap icon = D7XUtils::LoadPixmap(ResourceImagePath(QStringLiteral("Img_Title_Bar_Main.svg")));
    // Scaled to the label's fixed 22-pixel height, keeping the aspect ratio; a missing image
    // leaves the label's text in place.
    if (!icon.isNull())
        ObjLabelIcon->setPixmap(icon.scaled(icon.width(), ObjLabelIcon->height(), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));

    // pressed updates the close icon, while clicked quits the whole application, not only this
    // window.
    connect(btnClose, &QPushButton::pressed, this, &D7XMainNotificationWg::sl_OnBtnClose);
    connect(btnClose, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    connect(ObjBtnUpdate, &QPushButton::clicked, this, &D7XMainNotificationWg::sl_SystemUpdate);
    // The filter swaps the icon when the mouse enters or leaves the button.
    btnClose->installEventFilter(this);
}

void D7XMainNotificationWg::refreshUi()
{
    m_privateIp = D7XUtils::GetLocalIpv4();
    // Blocking call on the GUI thread. When it fails, the members keep their previous values,
    // which are still logged and later handed to the updater.
    RequestLatestLauncher(ServerModeInstance(), m_privateIp, &m_isInReviewIp, &m_version, &m_totalSize,
                          &m_manifestHash, &m_manifestUri, &m_cdnUrlRoot);
    D7XLOG("Get Laucher Last Version: (isRevie : %d), (Version: %s ), (ManifestSize : %s), (ManifestHash : %s), "
           "(ManifestURL : %s), (CDN URL Root : %s)",
           m_isInReviewIp ? 1 : 0, qUtf8Printable(m_version), qUtf8Printable(m_totalSize),
           qUtf8Printable(m_manifestHash), qUtf8Printable(m_manifestUri), qUtf8Printable(m_cdnUrlRoot));
    // Asks for the note of the version just received; an empty version is sent too.
    RequestReleaseNote(ServerModeInstance(), m_version, &m_releaseNote);

    QFont font = D7XUpdaterFonts::BaseFont();
    font.setPointSizeF(D7XUpdaterFonts::PointsForPixels(this, 20));
    font.setWeight(QFont::Normal);
    ObjBtnUpdate->setFont(font);
    // Widens the Update button from the 220 set in setupForm to 300.
    ObjBtnUpdate->setFixedSize(300, 44);
    font.setPointSizeF(D7XUpdaterFonts::PointsForPixels(this, 16));
    ObjLabelNotificationDescription->setFont(font);
    font.setPointSizeF(D7XUpdaterFonts::PointsForPixels(this, 22));
    font.setWeight(QFont::DemiBold);
    ObjLabelNotificationTittle->setFont(font);

    setCloseIcon(QStringLiteral("Img_Close_Normal.svg"));
    btnClose->setIconSize(QSize(24, 24));
    btnClose->setFlat(true);
    btnClose->setStyleSheet(QStringLiteral("border: none; color: #BBBCBC; background: transparent;"));
    btnClose->setText(QString());
    raise();
}

void D7XMainNotificationWg::refreshTexts()
{
    // The five keys fill m_textList in order, and only entries 1, 2 and 4 are read below; value()
    // gives an empty string for a missing index.
    for (const char* key : {"LAN_LAUNCHER_UPDATER_0000", "LAN_LAUNCHER_UPDATER_0001", "LAN_LAUNCHER_UPDATER_0002",
                            "LAN_LAUNCHER_UPDATER_0003", "LAN_LAUNCHER_UPDATER_0004"})
        m_textList.append(tr(key));
    ObjLabelNotificationTittle->setText(m_textList.value(1));
    ObjLabelNotificationDescription->setText(m_textList.value(2));
    ObjBtnUpdate->setText(m_textList.value(4));

    // The version is HTML-escaped before it goes into the rich-text row.
    const QString versionLine =
        QStringLiteral("<span class='version' style='border: none; margin: 0px; padding: 0px; "
                       "font-family:\"Pretendard JP\"; font-size:12pt; color:#B0B0B0;'>Ver %1</span>")
            .arg(m_version.toHtmlEscaped());
    const QString rule = QStringLiteral(
        "<hr style='border: none; margin: 0px; padding: 0px; height: 2px; background: #545454;'/>");
    // Three rows: the version line, the rule, then the note.
    m_noteModel->setStringList({versionLine, rule, m_releaseNote});
    ObjListView->setModel(m_noteModel);
}

void D7XMainNotificationWg::sl_SystemTurnOff()
{
    QCoreApplication::quit();
}

void D7XMainNotificationWg::sl_SystemUpdate()
{
    // The window hides instead of closing, so it stays alive as the owner of m_updaterWg.
    hide();
    if (m_updaterWg) {
        m_updaterWg->show();
        // Passes whatever refreshUi fetched, including values left over from a failed request.
        m_updaterWg->startUpdate(m_cdnUrlRoot, m_manifestUri, m_manifestHash, m_totalSize, m_version);
    }
}

void D7XMainNotificationWg::setCloseIcon(const QString& image)
{
    const QPixmap pixmap = D7XUtils::LoadPixmap(ResourceImagePath(image));
    // A missing image gives an empty icon.
    btnClose->setIcon(pixmap.isNull() ? QIcon()
                                      : QIcon(pixmap.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void D7XMainNotificationWg::sl_OnBtnClose()
{
    // sender() is null on a direct call, so only signal calls change the icon.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    // A pressed button is also under the mouse, so the press check must come first.
    if (button->isDown())
        setCloseIcon(QStringLiteral("Img_Close_Pressed.svg"));
    else if (button->underMouse())
        setCloseIcon(QStringLiteral("Img_Close_Hover.svg"));
    else
        setCloseIcon(QStringLiteral("Img_Close_Normal.svg"));
}

bool D7XMainNotificationWg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == btnClose) {
        if (event->type() == QEvent::Enter)
            setCloseIcon(QStringLiteral("Img_Close_Hover.svg"));
        else if (event->type() == QEvent::Leave)
            setCloseIcon(QStringLiteral("Img_Close_Normal.svg"));
    }
    // The event is always passed on; the filter only reacts to it.
    return QObject::eventFilter(watched, event);
}

void D7XMainNotificationWg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Skips the base panel and draws a rounded panel of radius 12 on the translucent background
    // set in the constructor.
    D7XUtils::PaintRoundedPanel(&painter, rect(), 12);
}
