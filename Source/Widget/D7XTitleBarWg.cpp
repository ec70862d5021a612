/*
 * Builds the launcher's own title bar on top of the designer form: title image, an environment
 * label for modes other than REAL, an account button with identity-provider icon and player id,
 * setup and download buttons, and the window buttons. The constructor runs init and then
 * RefreshTexts, which needs the account button and menus that init creates. Each image button
 * changes between its Normal, Hover and Pressed SVGs, driven both by an event filter for enter and
 * leave and by its pressed and released signals. The download button always passes through
 * MakeBadgeIcon, so a red dot can sit over any of its looks. Clicks and menu actions are mostly
 * forwarded as signals.
 */
#include "Source/Widget/D7XTitleBarWg.h"

#include "Source/Constants/D7XVersion.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XIconTextButton.h"
#include "Source/Widget/D7XMenuStyle.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "Source/Widget/D7XTitleBarServices.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QAction>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr QSize kButtonSize(24, 24);
constexpr int kAccountButtonWidth = 118;

// D7XRepositionMenu adds this to the button's bottom-left corner, so menus open 27 pixels below
// the button's bottom edge.
const QPoint kMenuOffset(0, 27);

QString ImagePath(const QString& name)
{
    // An empty name gives an empty path rather than the images folder itself.
    if (name.isEmpty())
        return {};
    return D7XUtils::GetResourcePath() + QStringLiteral("Images/") + name;
}

QPixmap ButtonPixmap(const QString& name)
{
    return D7XUtils::SvgToPixmap(ImagePath(name), kButtonSize, 3.0);
}

QIcon ButtonIcon(const QString& name)
{
    return QIcon(ButtonPixmap(name));
}

// Puts the three looks into the QIcon Normal, Active and Selected modes, so the menu style gets
// the image for whichever mode it asks for.
QIcon MenuIcon(const QString& base)
{
    QIcon icon;
    icon.addPixmap(ButtonPixmap(QStringLiteral("Img_%1_Normal.svg").arg(base)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(ButtonPixmap(QStringLiteral("Img_%1_Hover.svg").arg(base)), QIcon::Active, QIcon::Off);
    icon.addPixmap(ButtonPixmap(QStringLiteral("Img_%1_Pressed.svg").arg(base)), QIcon::Selected, QIcon::Off);
    return icon;
}

// The image family of each window button: "Img_<family>_<look>.svg".
QString ButtonFamily(const Ui::D7XTitleBarWgClass& ui, const QObject* button)
{
    if (button == ui.ObjBtnMinimized)
        return QStringLiteral("Minimize");
    if (button == ui.ObjBtnMaximized)
        return QStringLiteral("Maximize");
    if (button == ui.ObjBtnNormalized)
        return QStringLiteral("Normalize");
    if (button == ui.ObjBtnClosed)
        return QStringLiteral("Close");
    if (button == ui.ObjBtnSetup)
        return QStringLiteral("Setup");
    if (button == ui.ObjBtnDownload)
        return QStringLiteral("Download");
    return {};
}

QString MenuActionText(const char* key)
{
    // The translated text is trimmed and then always indented by eight spaces; for example " Exit
    // " becomes "        Exit".
    return QStringLiteral("        ") + D7XTitleBarWg::tr(key).trimmed();
}

} // namespace

D7XTitleBarWg::D7XTitleBarWg(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    init();
    RefreshTexts();
}

D7XTitleBarWg::~D7XTitleBarWg()
{
    // This list must match the one in init, so that every filter installed there is removed here.
    for (QObject* watched : std::initializer_list<QObject*>{ui.ObjBtnSetup, ui.ObjBtnDownload, ui.ObjBtnMinimized,
                                                            ui.ObjBtnMaximized, ui.ObjBtnNormalized,
                                                            ui.ObjBtnClosed})
        watched->removeEventFilter(this);
    // These are the menu-opening connections that init stores.
    disconnect(m_accountMenuShowConnection);
    disconnect(m_setupMenuShowConnection);
}

QString D7XTitleBarWg::EnvironmentLabelText(const QString& launcherMode, const QString& platformMode, bool isGpg)
{
    // For example, launcher "DEV", platform "TEST" and GPG give "v<launcher version> -
    // DEV-GPG(TEST)".
    const QString modeText = isGpg ? QStringLiteral("%1-GPG").arg(launcherMode) : launcherMode;
    return QStringLiteral("v%1 - %2(%3)").arg(QString::fromLatin1(D7XVersion::LauncherVersion()), modeText, platformMode);
}

QString D7XTitleBarWg::EnvironmentLabelStyle(const QString& launcherMode)
{
    QString colour;
    // Only DEV, TEST and SANDBOX get a colour; any other mode gets an empty sheet. REAL never
    // reaches this, because no label is created for it.
    if (launcherMode == QLatin1String("DEV"))
        colour = QStringLiteral("#00FFFF");
    else if (launcherMode == QLatin1String("TEST"))
        colour = QStringLiteral("#FF00FF");
    else if (launcherMode == QLatin1String("SANDBOX"))
        colour = QStringLiteral("#FFFF00");
    else
        return {};
    return QStringLiteral("color: %1; font-size: 15px; border:none; background:transparent;").arg(colour);
}

QString D7XTitleBarWg::IdpImageName(const QString& idpId, const QString& countryCode)
{
    if (idpId == QLatin1String("GOOGLE"))
        return QStringLiteral("Img_Idp_Google.svg");
    if (idpId == QLatin1String("FACEBOOK"))
        return QStringLiteral("Img_Idp_Facebook.svg");
    if (idpId == QLatin1String("TWITTER") || idpId == QLatin1String("X"))
        return QStringLiteral("Img_Idp_X.svg");
    if (idpId == QLatin1String("TELEGRAM"))
        return QStringLiteral("Img_Idp_Telegram.svg");
    if (idpId == QLatin1String("LINE"))
        return QStringLiteral("Img_Idp_Line.svg");
    if (idpId == QLatin1String("SIGNIN_APPLE") || idpId == QLatin1String("APPLE"))
        return QStringLiteral("Img_Idp_Apple.svg");
    // ZARN shows the membership image only with country code CN. ZARN elsewhere, and any id not
    // listed here, including an empty one, falls through to the Zarn image.
    if (idpId == QLatin1String("ZARN") && countryCode == QLatin1String("CN"))
        return QStringLiteral("Img_Idp_MemberShip.svg");
    return QStringLiteral("Img_Idp_Zarn.svg");
}

QIcon D7XTitleBarWg::MakeBadgeIcon(const QPixmap& pixmap, bool badge)
{
    // A null pixmap, which an out-of-range download state gives, produces a null icon.
    if (pixmap.isNull())
        return {};
    // The pixmap is flattened to its logical size at ratio 1. For example, a 72 x 72 pixmap at
    // ratio 3 becomes a 24 x 24 canvas, and the badge is drawn in those logical pixels.
    const double ratio = pixmap.devicePixelRatio();
    const QSize logical(static_cast<int>(std::lround(pixmap.width() / ratio)),
                        static_cast<int>(std::lround(pixmap.height() / ratio)));
    QPixmap copy = pixmap;
    copy.setDevicePixelRatio(1.0);
    if (copy.size() != logical)
        copy = copy.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QPixmap canvas(logical);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, copy);
    if (badge) {
        // On a 24-pixel-wide canvas the 8 x 8 dot sits at x 15 to 22, one pixel in from the top
        // and right edges, and gets a 2-pixel white ring.
        const QRect dot(logical.width() - 9, 1, 8, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(dot);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawEllipse(dot);
    }
    painter.end();
    return QIcon(canvas);
}

void D7XTitleBarWg::init()
{
    // This changes the buttons only if m_isNormalState is not already true.
    SetMaxNormalState(true);
    SetTitleImage(D7XTitleBarServices::IsGpgMode());

    ui.ObjLabelVerticalLine->setPixmap(
        D7XUtils::SvgToPixmap(ImagePath(QStringLiteral("Img_Vertical_Line.svg")), QSize(1, 18), 3.0));
    ui.ObjLabelVerticalLine->setFixedSize(1, 18);
    ui.ObjLabelVerticalLine->setScaledContents(true);

    // The order matters: CreateMenus parents the account menu to m_accountButton, and the setup
    // button below copies m_actionSetup's icon.
    CreateEnvironmentLabel();
    CreateAccountButton();
    CreateMenus();

    ui.ObjBtnSetup->setIcon(m_actionSetup->icon());
    ui.ObjBtnSetup->setIconSize(kButtonSize);
    // Hides the drop-down arrow that a tool button with a menu would otherwise draw.
    ui.ObjBtnSetup->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"
                       "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }"
                       "QToolButton:pressed { padding: 0px; }"));
    UpdateDownloadButtonIcon();
    ui.ObjBtnDownload->setIconSize(kButtonSize);
    ui.ObjBtnDownload->setFlat(true);
    ui.ObjBtnDownload->setStyleSheet(QStringLiteral("border:none; background:transparent;"));
    for (QPushButton* button : {ui.ObjBtnMinimized, ui.ObjBtnMaximized, ui.ObjBtnNormalized, ui.ObjBtnClosed}) {
        // Every window button starts on the Normal image of its family.
        button->setIcon(ButtonIcon(QStringLiteral("Img_%1_Normal.svg").arg(ButtonFamily(ui, button))));
        button->setIconSize(kButtonSize);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("border:none; background:transparent;"));
    }

    connect(m_actionAccountManage, &QAction::triggered, this, &D7XTitleBarWg::sig_AccountManage);
    connect(m_actionAccountSwitch, &QAction::triggered, this, &D7XTitleBarWg::sig_AccountSwitch);
    connect(m_actionLogout, &QAction::triggered, this, &D7XTitleBarWg::sig_Logout);
    connect(m_actionConsoleTest, &QAction::triggered, this, &D7XTitleBarWg::sig_TestConsole);
    connect(m_actionForceFail, &QAction::triggered, this, &D7XTitleBarWg::sig_TestForceFailDownload);
    connect(m_actionSetup, &QAction::triggered, this, &D7XTitleBarWg::sig_Setup);
    connect(m_actionExit, &QAction::triggered, this, &D7XTitleBarWg::sig_Exit);

    connect(ui.ObjBtnClosed, &QPushButton::clicked, this, &D7XTitleBarWg::sig_OnClosed);
    connect(ui.ObjBtnMinimized, &QPushButton::clicked, this, &D7XTitleBarWg::sig_OnMinimized);
    connect(ui.ObjBtnDownload, &QPushButton::clicked, this, &D7XTitleBarWg::sig_Download);
    connect(ui.ObjBtnMaximized, &QPushButton::clicked, this, &D7XTitleBarWg::sl_OnMaximized);
    connect(ui.ObjBtnNormalized, &QPushButton::clicked, this, &D7XTitleBarWg::sl_OnNormalized);

    // Pressed and released go to the same slot, which reads isDown to choose the look, so one slot
    // handles both edges.
    const auto pressState = [this](QAbstractButton* button, void (D7XTitleBarWg::*slot)()) {
        connect(button, &QAbstractButton::pressed, this, slot);
        connect(button, &QAbstractButton::released, this, slot);
    };
    pressState(ui.ObjBtnMinimized, &D7XTitleBarWg::sl_OnBtnMinimize);
    pressState(ui.ObjBtnMaximized, &D7XTitleBarWg::sl_OnBtnMaxminize);
    pressState(ui.ObjBtnNormalized, &D7XTitleBarWg::sl_OnBtnNormalize);
    pressState(ui.ObjBtnClosed, &D7XTitleBarWg::sl_OnBtnClose);
    pressState(ui.ObjBtnDownload, &D7XTitleBarWg::sl_OnBtnDownload);
    pressState(ui.ObjBtnSetup, &D7XTitleBarWg::sl_OnBtnSetup);

    // InstantPopup opens the menu on press. For the setup button the event filter also handles the
    // left release itself.
    m_accountButton->setMenu(m_accountMenu);
    m_accountButton->setPopupMode(QToolButton::InstantPopup);
    ui.ObjBtnSetup->setMenu(m_setupMenu);
    ui.ObjBtnSetup->setPopupMode(QToolButton::InstantPopup);
    // Opening either menu emits sig_DownloadStatusClosed; the connections are kept so the
    // destructor can cut them.
    m_accountMenuShowConnection =
        connect(m_accountMenu, &QMenu::aboutToShow, this, &D7XTitleBarWg::sig_DownloadStatusClosed);
    m_setupMenuShowConnection =
        connect(m_setupMenu, &QMenu::aboutToShow, this, &D7XTitleBarWg::sig_DownloadStatusClosed);

    for (QObject* watched : std::initializer_list<QObject*>{ui.ObjBtnSetup, ui.ObjBtnDownload, ui.ObjBtnMinimized,
                                                            ui.ObjBtnMaximized, ui.ObjBtnNormalized,
                                                            ui.ObjBtnClosed})
        watched->installEventFilter(this);
}

void D7XTitleBarWg::CreateEnvironmentLabel()
{
    const D7XTitleBarServices::Modes modes = D7XTitleBarServices::CurrentModes();
    // In REAL mode m_envLabel stays null and no click handler is connected.
    if (modes.launcher == QLatin1String("REAL"))
        return;
    m_envLabel = new QPushButton(this);
    m_envLabel->setObjectName(QStringLiteral("EnvLabelButton"));
    m_envLabel->setStyleSheet(EnvironmentLabelStyle(modes.launcher));
    m_envLabel->setText(EnvironmentLabelText(modes.launcher, modes.platform, D7XTitleBarServices::IsGpgMode()));
    // The label goes into the second position of the layout.
    ui.horizontalLayout->insertWidget(1, m_envLabel);
    // The sandbox build is what players of a test event run: no switching there.
    if (modes.launcher != QLatin1String("SANDBOX"))
        connect(m_envLabel, &QPushButton::clicked, this, &D7XTitleBarWg::OnEnvironmentLabelClicked);
}

void D7XTitleBarWg::OnEnvironmentLabelClicked()
{
    const QPoint pos = m_envLabel->mapToGlobal(m_envLabel->rect().bottomLeft());
    // After the environment changes, a signed-in session leaves through sig_Exit. Otherwise the
    // quit is queued with a zero-delay timer, so it runs from the event loop after this callback
    // has returned.
    D7XTitleBarServices::ShowEnvMenu(this, pos, m_envLabel->text(), [this]() {
        if (D7XTitleBarServices::IsLoggedIn())
            emit sig_Exit();
        else
            QTimer::singleShot(0, QCoreApplication::instance(), []() { QCoreApplication::quit(); });
    });
}

void D7XTitleBarWg::CreateAccountButton()
{
    m_accountButton = new D7XIconTextButton(this);
    m_accountButton->setObjectName(QStringLiteral("ObjBtnAccount"));
    m_accountButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // 118 pixels is only a starting width; SetAccountText can widen the button for a long id.
    m_accountButton->setFixedSize(kAccountButtonWidth, 24);
    m_accountButton->SetLeftPadding(2);
    m_accountButton->SetSpacing(8);
    m_accountButton->SetCornerRadius(10);
    m_accountButton->SetIconSize(QSize(20, 20));
    m_accountIconName = QStringLiteral("Img_Idp_Zarn.svg");
    m_accountButton->LoadSvg(ImagePath(m_accountIconName));
    m_accountButton->SetTextColor(QColor(QStringLiteral("#FFFFFF")));
    // A placeholder until RefreshTexts puts in the player id.
    m_accountButton->SetText(QStringLiteral("00000000"));
    m_accountButton->SetStateColors(QColor(QStringLiteral("#121212")), QColor(QStringLiteral("#282828")),
                                    QColor(QStringLiteral("#383838")), QColor(QStringLiteral("#282828")),
                                    QColor(QStringLiteral("#282828")), QColor(QStringLiteral("#282828")));
    ui.horizontalLayout_2->insertWidget(0, m_accountButton);
}

void D7XTitleBarWg::CreateMenus()
{
    // Each menu's parent is its QToolButton, so D7XRepositionMenu's showEvent can place it under
    // that button.
    m_accountMenu = new D7XRepositionMenu(m_accountButton, kMenuOffset);
    m_accountMenu->setObjectName(QStringLiteral("ObjMenuAccount"));
    D7XUtils::ApplyKitMenuStyle(m_accountMenu);
    m_actionAccountManage = m_accountMenu->addAction(MenuIcon(QStringLiteral("User")), QString());
    m_accountMenu->addSeparator();
    m_actionAccountSwitch = m_accountMenu->addAction(MenuIcon(QStringLiteral("Refresh")), QString());
    m_accountMenu->addSeparator();
    m_actionLogout = m_accountMenu->addAction(MenuIcon(QStringLiteral("Logout")), QString());
    // The force-fail entry is hidden here. The console entry shows until
    // SetConsoleTestVisible(false) is called.
    m_actionForceFail = m_accountMenu->addAction(QStringLiteral("TestForceFailDownload"));
    m_actionForceFail->setVisible(false);
    m_actionConsoleTest = m_accountMenu->addAction(QStringLiteral("Console Test"));

    m_setupMenu = new D7XRepositionMenu(ui.ObjBtnSetup, kMenuOffset);
    m_setupMenu->setObjectName(QStringLiteral("ObjMenuSetup"));
    D7XUtils::ApplyKitMenuStyle(m_setupMenu);
    m_actionSetup = m_setupMenu->addAction(MenuIcon(QStringLiteral("Setup")), QString());
    m_setupMenu->addSeparator();
    m_actionExit = m_setupMenu->addAction(MenuIcon(QStringLiteral("Exit")), QString());
}

void D7XTitleBarWg::SetTitleImage(bool isGpg)
{
    const QString name = isGpg ? QStringLiteral("Img_Title_Bar_Main_GPG.svg") : QStringLiteral("Img_Title_Bar_Main.svg");
    QPixmap image = D7XUtils::LoadPixmap(ImagePath(name));
    // A null image is set as it is, which leaves the label blank.
    if (!image.isNull())
        image = image.scaled(110, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui.ObjLabelTitle->setPixmap(image);
    ui.ObjLabelTitle->setFixedSize(110, 22);
    ui.ObjLabelTitle->setScaledContents(true);
}

bool D7XTitleBarWg::SetMaxNormalState(bool normal)
{
    // Returns true only when the state changes. Visibility is applied only while the pair is
    // allowed to show; otherwise the state is just stored for SetMaxNormalVisible. A normal window
    // shows the maximise button, and a maximised one shows the normalise button.
    if (m_isNormalState == normal)
        return false;
    m_isNormalState = normal;
    if (m_maxNormalVisible) {
        ui.ObjBtnMaximized->setVisible(normal);
        ui.ObjBtnNormalized->setVisible(!normal);
    }
    return true;
}

void D7XTitleBarWg::SetDownloadBadge(bool on)
{
    m_downloadBadge = on;
    UpdateDownloadButtonIcon();
}

QPixmap D7XTitleBarWg::GetDownloadButtonPixmap() const
{
    static const char* const looks[] = {"Normal", "Hover", "Pressed"};
    // States 0, 1 and 2 are Normal, Hover and Pressed; any other value gives a null pixmap and so
    // no icon.
    if (m_downloadButtonState < 0 || m_downloadButtonState > 2)
        return {};
    return ButtonPixmap(QStringLiteral("Img_Download_%1.svg").arg(QLatin1String(looks[m_downloadButtonState])));
}

void D7XTitleBarWg::UpdateDownloadButtonIcon()
{
    ui.ObjBtnDownload->setIcon(MakeBadgeIcon(GetDownloadButtonPixmap(), m_downloadBadge));
}

void D7XTitleBarWg::SetControlVisible(bool visible)
{
    ui.ObjWgControl->setVisible(visible);
}

void D7XTitleBarWg::SetMaxNormalVisible(bool visible)
{
    m_maxNormalVisible = visible;
    // Hiding the pair hides both buttons; showing it brings back only the one that matches the
    // stored state.
    ui.ObjBtnMaximized->setVisible(visible && m_isNormalState);
    ui.ObjBtnNormalized->setVisible(visible && !m_isNormalState);
}

void D7XTitleBarWg::SetTitleVisible(bool visible)
{
    ui.ObjLabelTitle->setVisible(visible);
}

void D7XTitleBarWg::SetConsoleTestVisible(bool visible)
{
    m_actionConsoleTest->setVisible(visible);
}

void D7XTitleBarWg::SetAccountText(const QString& playerId)
{
    // Player ids run to 19 digits: the button grows to show the whole id, the
    // stretch beside it gives the room.
    m_accountButton->SetText(playerId);
    // The button never gets narrower than 118 pixels, even for a short or empty id.
    m_accountButton->setFixedWidth(std::max(kAccountButtonWidth, m_accountButton->WidthForText()));
}

bool D7XTitleBarWg::UpdateIdpIcon()
{
    const D7XTitleBarServices::Player player = D7XTitleBarServices::CurrentPlayer();
    SetAccountText(player.playerId);
    // The icon name is looked up again from the current provider and country on every call.
    m_accountIconName = IdpImageName(player.idpId, player.countryCode);
    m_accountButton->LoadSvg(ImagePath(m_accountIconName));
    m_accountButton->update();
    return true;
}

void D7XTitleBarWg::RefreshTexts()
{
    const QFont languageFont = D7XUtils::FontHelper::LanguageFont();

    QFont accountFont = languageFont;
    // 864 / dpi points is always 12 pixels (pt × dpi / 72), apart from integer truncation; for
    // example, 96 dpi gives 9 pt and 144 dpi gives 6 pt.
    accountFont.setPointSize(static_cast<int>(864 / D7XUtils::FontHelper::LogicalDpiY(m_accountButton)));
    accountFont.setWeight(QFont::Normal);
    m_accountButton->SetTextFont(accountFont);
    SetAccountText(D7XTitleBarServices::CurrentPlayer().playerId);

    QFont menuFont = languageFont;
    menuFont.setWeight(QFont::Normal);
    // Truncates to whole pixels: 96 dpi gives 1296 / 96 = 13.5, so 13; 144 dpi gives 9.
    menuFont.setPixelSize(static_cast<int>(1296 / D7XUtils::FontHelper::LogicalDpiY(this)));
    m_accountMenu->setFont(menuFont);
    m_setupMenu->setFont(menuFont);

    m_actionAccountManage->setText(MenuActionText("LAN_LAUNCHER_MAIN_0016"));
    m_actionAccountSwitch->setText(MenuActionText("LAN_LAUNCHER_MAIN_0017"));
    m_actionLogout->setText(MenuActionText("LAN_LAUNCHER_MAIN_0014"));
    m_actionSetup->setText(MenuActionText("LAN_LAUNCHER_MAIN_0018"));
    m_actionExit->setText(MenuActionText("LAN_LAUNCHER_MAIN_0015"));
    // The console entry is a fixed English text, not looked up in translations.
    m_actionConsoleTest->setText(QStringLiteral("Console Test"));
}

// These slots only re-emit; init connects the buttons' clicked signals straight to the signals.
void D7XTitleBarWg::sl_OnPressClosed()
{
    emit sig_OnClosed();
}

void D7XTitleBarWg::sl_OnMinimized()
{
    emit sig_OnMinimized();
}

void D7XTitleBarWg::sl_OnMaximized()
{
    // The toggle always changes the state, so the visible button swaps. For example, clicking
    // maximise from normal stores false, emits false and shows the normalise button.
    SetMaxNormalState(!m_isNormalState);
    emit sig_OnToggleMaxNormal(m_isNormalState);
}

void D7XTitleBarWg::sl_OnNormalized()
{
    SetMaxNormalState(!m_isNormalState);
    emit sig_OnToggleMaxNormal(m_isNormalState);
}

void D7XTitleBarWg::ShowButtonLook(QAbstractButton* button, const QString& look)
{
    // Any look other than Pressed or Hover counts as Normal (state 0).
    if (button == ui.ObjBtnDownload) {
        // The badge is painted over every look, so the state only picks the image.
        m_downloadButtonState = look == QLatin1String("Pressed") ? 2 : look == QLatin1String("Hover") ? 1 : 0;
        UpdateDownloadButtonIcon();
        return;
    }
    const QString family = ButtonFamily(ui, button);
    // Buttons without a family keep their icon.
    if (!family.isEmpty())
        button->setIcon(ButtonIcon(QStringLiteral("Img_%1_%2.svg").arg(family, look)));
}

void D7XTitleBarWg::UpdatePressLook(QAbstractButton* button)
{
    if (!button)
        return;
    // A release with the cursor still over the button shows Hover; a release elsewhere shows
    // Normal.
    if (button->isDown())
        ShowButtonLook(button, QStringLiteral("Pressed"));
    else
        ShowButtonLook(button, button->underMouse() ? QStringLiteral("Hover") : QStringLiteral("Normal"));
}

void D7XTitleBarWg::sl_OnBtnMinimize()
{
    // When called directly, sender() is null and the look is left unchanged.
    if (sender() == ui.ObjBtnMinimized)
        UpdatePressLook(ui.ObjBtnMinimized);
}

void D7XTitleBarWg::sl_OnBtnMaxminize()
{
    if (sender() == ui.ObjBtnMaximized)
        UpdatePressLook(ui.ObjBtnMaximized);
}

void D7XTitleBarWg::sl_OnBtnNormalize()
{
    if (sender() == ui.ObjBtnNormalized)
        UpdatePressLook(ui.ObjBtnNormalized);
}

void D7XTitleBarWg::sl_OnBtnClose()
{
    if (sender() == ui.ObjBtnClosed)
        UpdatePressLook(ui.ObjBtnClosed);
}

void D7XTitleBarWg::sl_OnBtnDownload()
{
    if (sender() == ui.ObjBtnDownload)
        UpdatePressLook(ui.ObjBtnDownload);
}

void D7XTitleBarWg::sl_OnBtnSetup()
{
    if (sender() == ui.ObjBtnSetup)
        UpdatePressLook(ui.ObjBtnSetup);
}

bool D7XTitleBarWg::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Every watched button has a family, so enter and leave always switch between Hover and
    // Normal.
    if (button && !ButtonFamily(ui, button).isEmpty()) {
        if (event->type() == QEvent::Enter)
            ShowButtonLook(button, QStringLiteral("Hover"));
        else if (event->type() == QEvent::Leave)
            ShowButtonLook(button, QStringLiteral("Normal"));
    }
    if (watched == ui.ObjBtnSetup && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // exec runs the menu and returns only when it closes. Because the release is consumed, the
        // button never sees it, so it is raised and repainted by hand.
        m_setupMenu->exec(ui.ObjBtnSetup->mapToGlobal(ui.ObjBtnSetup->rect().bottomLeft()));
        ui.ObjBtnSetup->setDown(false);
        ui.ObjBtnSetup->repaint();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void D7XTitleBarWg::enterEvent(QEnterEvent* event)
{
    // A resize cursor of the window beneath must not stay over the bar.
    setCursor(Qt::ArrowCursor);
    QWidget::enterEvent(event);
}

void D7XTitleBarWg::changeEvent(QEvent* event)
{
    // Rebuilds fonts and menu texts in the new language; the environment label and the idp icon
    // are left as they are.
    if (event->type() == QEvent::LanguageChange)
        RefreshTexts();
    QWidget::changeEvent(event);
}
