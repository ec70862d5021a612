/*
 * Builds the sign-in selector: a logo and caption, a row of identity-provider buttons over a row
 * of their names, and a footer with a notice, the auto-sign-in checkbox with a help balloon, and,
 * in China mode, a terms checkbox, link and reminder. Providers come from the cache manager. An
 * empty list shows a maintenance message, or an unreachable message with a retry button when
 * m_platformUnreachable is set. Clicking a provider emits sig_ButtonClicked with its index and id.
 * Language-dependent text is refreshed through m_retranslateList, whose callbacks hold QPointer
 * guards and return true once their widgets are gone. Hover effects go through eventFilter, keyed
 * by a WidgetName property.
 */
#include "Source/Widget/D7XLogInSelectorWg.h"

#include "Platform/ExternalUrl.h"
#include "Source/D7XSignInEndpoints.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XBalloonTooltipWg.h"
#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XSvgCheckBoxStyle.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char kStyleNoBorder[] = "border: none; padding: 0px; margin: 0px;";
const char kStyleCaption[] = "border: none; padding: 0px; margin: 0px; color: white;";
const char kStyleIdp[] = "border: none; padding: 0px; margin: 0px; color: white; background-color: #00000000;";
const char kStyleCheckBox[] = "color: #C4C4C4;";
const char kStyleLink[] = "border: none; background: transparent; color: white; background-color: #00000000;";
const char kStyleReminderShown[] = "color: red; background-color: #00000000;";
// A fully transparent text colour keeps the reminder's space in the layout while it is unseen.
const char kStyleReminderHidden[] = "color: #00000000; background-color: #00000000;";
const char kStyleNotice[] = "color: #FFB454; background-color: #00000000;";
const char kStyleRetry[] =
    "QPushButton { background: #7C5CFF; color: #FFFFFF; border: none; border-radius: 8px; padding: 0px 24px; }"
    "QPushButton:hover { background: #8E72FF; } QPushButton:pressed { background: #6A4AEB; }";

// These property names let eventFilter tell which control an event came from and find its partner
// control or balloon.
const char kPropWidgetName[] = "WidgetName";
const char kPropTooltip[] = "Tooltip";
const char kPropRelativeCheckBox[] = "RelativeCheckBox";
const char kPropRelativeButton[] = "RelativeButton";

// 0 is also what toInt gives for an unset property. The filter is installed only on the three
// widgets that set one.
enum WidgetName { kHelpButton = 0, kTermsLinkButton = 1, kTermsCheckBox = 2 };

constexpr int kIdpIconSize = 80;
constexpr int kIdpSpacing = 13;
constexpr int kSmallIconSize = 24;
constexpr int kFooterGap = 50;
// China mode's footer gap replaces kFooterGap; the notice label's height is derived from whichever
// gap applies.
constexpr int kChinaFooterGap = 30;
constexpr int kNoticeGap = 6;
constexpr int kNoticeWidth = 600;
const char kTermsPath[] = "/terms/policy/view/M984/T1";

// A pixmap that fails to load is returned null. Otherwise it is scaled to fit within size, keeping
// its aspect ratio.
QPixmap Scaled(const QString& path, const QSize& size)
{
    const QPixmap pixmap = D7XUtils::LoadPixmap(path);
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Retaining size when hidden lets maintenance mode hide controls without the remaining layout
// moving.
void KeepSizeWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QVBoxLayout* PlainVBox()
{
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* PlainHBox()
{
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

} // namespace

// The button group must exist before BuildUI, because RefreshIdpButtons adds buttons to it.
D7XLogInSelectorWg::D7XLogInSelectorWg(QWidget* parent) : QWidget(parent)
{
    m_buttonGroup = new QButtonGroup(this);
    BuildUI();
    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &D7XLogInSelectorWg::sl_OnIdpClicked);
}

// m_font is a raw pointer owned here; BuildUI also deletes it before creating a new one.
D7XLogInSelectorWg::~D7XLogInSelectorWg()
{
    delete m_font;
}

// Maps a provider key to its icon file and a text id. TWITTER and X share one entry. ZARN_CN is
// reached only through the "_CN" suffix RefreshIdpButtons adds in China mode.
const QMap<QString, QPair<QString, QString>>& D7XLogInSelectorWg::IdpIconMap()
{
    static const QMap<QString, QPair<QString, QString>> map = {
        {QStringLiteral("GOOGLE"), {QStringLiteral("IDP_Google.svg"), QStringLiteral("LAN_LAUNCHER_IDP_000")}},
        {QStringLiteral("FACEBOOK"), {QStringLiteral("IDP_Facebook.svg"), QStringLiteral("LAN_LAUNCHER_IDP_001")}},
        {QStringLiteral("TWITTER"), {QStringLiteral("IDP_X.svg"), QStringLiteral("LAN_LAUNCHER_IDP_002")}},
        {QStringLiteral("X"), {QStringLiteral("IDP_X.svg"), QStringLiteral("LAN_LAUNCHER_IDP_002")}},
        {QStringLiteral("TELEGRAM"), {QStringLiteral("IDP_Telegram.svg"), QStringLiteral("LAN_LAUNCHER_IDP_003")}},
        {QStringLiteral("LINE"), {QStringLiteral("IDP_Line.svg"), QStringLiteral("LAN_LAUNCHER_IDP_004")}},
        {QStringLiteral("SIGNIN_APPLE"), {QStringLiteral("IDP_Apple.svg"), QStringLiteral("LAN_LAUNCHER_IDP_005")}},
        {QStringLiteral("ZARN"), {QStringLiteral("IDP_Zarn.svg"), QStringLiteral("LAN_LAUNCHER_IDP_007")}},
        {QStringLiteral("ZARN_CN"), {QStringLiteral("IDP_Membership.svg"), QStringLiteral("LAN_LAUNCHER_IDP_006")}},
    };
    return map;
}

// Matching is case-insensitive because the id is uppercased first. An unknown id is returned
// unchanged, in its original case. ZARN's name depends on China mode, matching the ZARN_CN and
// ZARN map entries.
QString D7XLogInSelectorWg::IdpDisplayName(const QString& idpId)
{
    const QString id = idpId.toUpper();
    if (id == QLatin1String("GOOGLE"))
        return tr("LAN_LAUNCHER_IDP_000");
    if (id == QLatin1String("FACEBOOK"))
        return tr("LAN_LAUNCHER_IDP_001");
    if (id == QLatin1String("TWITTER") || id == QLatin1String("X"))
        return tr("LAN_LAUNCHER_IDP_002");
    if (id == QLatin1String("TELEGRAM"))
        return tr("LAN_LAUNCHER_IDP_003");
    if (id == QLatin1String("LINE"))
        return tr("LAN_LAUNCHER_IDP_004");
    if (id == QLatin1String("SIGNIN_APPLE"))
        return tr("LAN_LAUNCHER_IDP_005");
    if (id == QLatin1String("ZARN"))
        return IsChinaMode() ? tr("LAN_LAUNCHER_IDP_006") : tr("LAN_LAUNCHER_IDP_007");
    return idpId;
}

// An empty file name gives an empty path; otherwise the file sits in the LoginWidget folder under
// the resource path.
QString D7XLogInSelectorWg::LoginWidgetImagePath(const QString& file)
{
    if (file.isEmpty())
        return QString();
    return QStringLiteral("%1/LoginWidget/%2").arg(D7XUtils::GetResourcePath(), file);
}

QString D7XLogInSelectorWg::ImagePath(const QString& file)
{
    return D7XUtils::GetResourcePath() + QStringLiteral("Images/") + file;
}

// The country code must equal "CN" exactly, case included.
bool D7XLogInSelectorWg::IsChinaMode()
{
    return D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation().CountryCode == QLatin1String("CN");
}

// Maintenance simply means the cached provider map is empty, so it is also true while the platform
// is unreachable.
bool D7XLogInSelectorWg::IsMaintenance()
{
    return D7XLauncherCacheMgr::GetInstance()->GetIdentityProviders().isEmpty();
}

void D7XLogInSelectorWg::SetPixelFont(QWidget* widget, D7XUtils::FontHelper& font, int pixelSize)
{
    font.SetPixelSize(pixelSize, 400);
    widget->setFont(font.Font());
}

void D7XLogInSelectorWg::SetLinkIcon(QPushButton* button, const QString& file)
{
    if (!button)
        return;
    button->setIcon(QIcon(Scaled(ImagePath(file), QSize(kSmallIconSize, kSmallIconSize))));
    button->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
}

// Rebuilds from scratch: the retranslate list is cleared and the font helper recreated. China mode
// and maintenance are read once, so the footer's layout follows them only until the next build,
// while the callbacks re-read maintenance each time they run.
void D7XLogInSelectorWg::BuildUI()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!m_retranslateList.isEmpty())
        m_retranslateList.clear();
    delete m_font;
    m_font = new D7XUtils::FontHelper(this);
    D7XUtils::FontHelper& font = *m_font;
    const bool maintenance = IsMaintenance();
    const bool china = IsChinaMode();

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(8, 0, 8, 37);
    outer->setAlignment(Qt::AlignTop);

    // Header: logo and caption.
    QVBoxLayout* header = PlainVBox();
    header->setAlignment(Qt::AlignHCenter);
    header->addSpacing(10);
    auto* logo = new QLabel(this);
    logo->setFixedHeight(30);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QLatin1String(kStyleNoBorder));
    // The logo is scaled to fit within 400 by the label's fixed 30-pixel height.
    logo->setPixmap(Scaled(LoginWidgetImagePath(QStringLiteral("Drevix.svg")), QSize(400, logo->height())));
    header->addWidget(logo, 0, Qt::AlignCenter);
    header->addSpacing(10);
    auto* caption = new QLabel(tr("LAN_LAUNCHER_LOGIN_CAPTION"), this);
    caption->setObjectName(QStringLiteral("labelLoginCaption"));
    SetPixelFont(caption, font, 22);
    caption->setFixedHeight(30);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QLatin1String(kStyleCaption));
    header->addWidget(caption, 0, Qt::AlignCenter);
    header->addSpacing(41);
    outer->addLayout(header);

    // Body: the IdP buttons and their names.
    outer->addSpacing(2);
    QVBoxLayout* body = PlainVBox();
    m_buttonRow = PlainHBox();
    m_nameRow = PlainHBox();
    body->addLayout(m_buttonRow);
    body->addLayout(m_nameRow);
    outer->addLayout(body);
    // RefreshIdpButtons returns early unless both rows already exist, so they are created first.
    RefreshIdpButtons(m_font);

    // Footer.
    outer->addSpacing(6);
    QVBoxLayout* footer = PlainVBox();
    footer->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    // Collects every control that maintenance mode hides; the caption is the first.
    QList<QWidget*> controls = {caption};

    // The notice takes the gap above the footer's controls, so showing it
    // moves nothing.
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("labelLoginNotice"));
    SetPixelFont(m_noticeLabel, font, 14);
    // Height is the gap minus kNoticeGap: 50 − 6 = 44, or 30 − 6 = 24 in China mode. The spacing
    // added after the label restores the full gap.
    m_noticeLabel->setFixedHeight((china ? kChinaFooterGap : kFooterGap) - kNoticeGap);
    m_noticeLabel->setMinimumWidth(kNoticeWidth);
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setAlignment(Qt::AlignCenter);
    m_noticeLabel->setStyleSheet(QLatin1String(kStyleNotice));
    KeepSizeWhenHidden(m_noticeLabel);
    footer->addWidget(m_noticeLabel);
    footer->addSpacing(kNoticeGap);
    // Sets the notice's text and visibility from the current m_notice, now that the label exists.
    ApplyNotice();

    if (china) {
        QHBoxLayout* termsRow = PlainHBox();
        auto* termsBox = new QCheckBox(tr("LAN_LAUNCHER_MAIN_0002"), this);
        termsBox->setObjectName(QStringLiteral("checkTermsOfUse"));
        SetPixelFont(termsBox, font, 16);
        termsBox->setStyle(new D7XSvgCheckBoxStyle());
        termsBox->setStyleSheet(QLatin1String(kStyleCheckBox));
        // The WidgetName property and the filter let hovering the box also update the link's icon.
        termsBox->setProperty(kPropWidgetName, kTermsCheckBox);
        termsBox->installEventFilter(this);
        connect(termsBox, &QCheckBox::stateChanged, this,
                [this](int state) { sl_SpecialAgreement(static_cast<Qt::CheckState>(state)); });

        auto* termsLink = new QPushButton(this);
        SetLinkIcon(termsLink, QStringLiteral("Img_Open_Normal.svg"));
        termsLink->setStyleSheet(QLatin1String(kStyleLink));
        termsLink->setProperty(kPropWidgetName, kTermsLinkButton);
        termsLink->installEventFilter(this);
        connect(termsLink, &QPushButton::clicked, this, &D7XLogInSelectorWg::sl_OnClickedChinaAgreement);
        connect(termsLink, &QPushButton::pressed, this, &D7XLogInSelectorWg::sl_OnBtnChinaAgreement);
        connect(termsLink, &QPushButton::released, this, &D7XLogInSelectorWg::sl_OnBtnChinaAgreement);
        // Each terms control stores the other, so an event on either one can reach both.
        termsLink->setProperty(kPropRelativeCheckBox, QVariant::fromValue<QObject*>(termsBox));
        termsBox->setProperty(kPropRelativeButton, QVariant::fromValue<QObject*>(termsLink));
        termsRow->addWidget(termsBox);
        termsRow->addWidget(termsLink);
        footer->addLayout(termsRow);

        QHBoxLayout* reminderRow = PlainHBox();
        auto* alertIcon = new QLabel(this);
        alertIcon->setFixedSize(kSmallIconSize, kSmallIconSize);
        alertIcon->setPixmap(Scaled(ImagePath(QStringLiteral("Img_Alert_Normal.svg")), QSize(kSmallIconSize, kSmallIconSize)));
        auto* reminder = new QLabel(tr("LAN_LAUNCHER_MAIN_0003"), this);
        reminder->setObjectName(QStringLiteral("labelTermsOfUseAgreement"));
        SetPixelFont(reminder, font, 16);
        reminder->setStyleSheet(QLatin1String(kStyleReminderShown));
        reminderRow->addWidget(alertIcon);
        reminderRow->addWidget(reminder);
        footer->addLayout(reminderRow);

        // The guards let the reminder and retranslate callbacks notice when these labels have been
        // deleted.
        QPointer<QLabel> iconGuard(alertIcon);
        QPointer<QLabel> reminderGuard(reminder);
        m_termsReminder = [iconGuard, reminderGuard](bool show) {
            if (iconGuard)
                iconGuard->setVisible(show);
            if (reminderGuard)
                reminderGuard->setStyleSheet(QLatin1String(show ? kStyleReminderShown : kStyleReminderHidden));
        };
        // The box starts unchecked, so the reminder starts shown; sl_SpecialAgreement hides it
        // once the box is checked.
        m_termsReminder(true);
        footer->addSpacing(10);
        controls << termsBox << termsLink << alertIcon << reminder;

        QPointer<QCheckBox> boxGuard(termsBox);
        QPointer<QPushButton> linkGuard(termsLink);
        // Both terms callbacks return false so they stay in the list, and re-evaluate maintenance
        // on every run.
        m_retranslateList.append([boxGuard, linkGuard] {
            const bool hidden = IsMaintenance();
            if (boxGuard) {
                boxGuard->setText(tr("LAN_LAUNCHER_MAIN_0002"));
                boxGuard->setVisible(!hidden);
            }
            if (linkGuard)
                linkGuard->setVisible(!hidden);
            return false;
        });
        m_retranslateList.append([iconGuard, reminderGuard] {
            const bool hidden = IsMaintenance();
            if (reminderGuard) {
                reminderGuard->setText(tr("LAN_LAUNCHER_MAIN_0003"));
                reminderGuard->setVisible(!hidden);
            }
            if (iconGuard)
                iconGuard->setVisible(!hidden);
            return false;
        });
    }

    QHBoxLayout* autoLoginRow = PlainHBox();
    m_autoLoginCheckBox = new QCheckBox(tr("LAN_LAUNCHER_MAIN_0004"), this);
    m_autoLoginCheckBox->setObjectName(QStringLiteral("checkAutoLogin"));
    SetPixelFont(m_autoLoginCheckBox, font, 16);
    m_autoLoginCheckBox->setStyle(new D7XSvgCheckBoxStyle());
    m_autoLoginCheckBox->setStyleSheet(QLatin1String(kStyleCheckBox));
    // Starts unchecked; sl_SaveAutoLogin records any change in memory only.
    m_autoLoginCheckBox->setChecked(false);
    connect(m_autoLoginCheckBox, &QCheckBox::stateChanged, this,
            [this](int state) { sl_SaveAutoLogin(static_cast<Qt::CheckState>(state)); });
    auto* help = new QPushButton(this);
    help->setIcon(QIcon(Scaled(ImagePath(QStringLiteral("Img_Question_Normal.svg")), QSize(kSmallIconSize, kSmallIconSize))));
    help->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
    help->setStyleSheet(QLatin1String(kStyleIdp));
    // The balloon starts hidden. The help button carries it in a property so eventFilter can show
    // it on hover.
    auto* balloon = new D7XBalloonTooltipWg(this);
    balloon->hide();
    help->setProperty(kPropTooltip, QVariant::fromValue<QObject*>(balloon));
    help->setProperty(kPropWidgetName, kHelpButton);
    help->installEventFilter(this);
    autoLoginRow->addWidget(m_autoLoginCheckBox);
    autoLoginRow->addWidget(help);
    footer->addLayout(autoLoginRow);
    outer->addLayout(footer);
    controls << m_autoLoginCheckBox << help;

    // Visibility is set once here from the build-time maintenance state; later changes come
    // through the retranslate callbacks.
    for (QWidget* control : controls) {
        KeepSizeWhenHidden(control);
        control->setVisible(!maintenance);
    }

    QPointer<QLabel> captionGuard(caption);
    // Prepended so the caption is refreshed before every other entry.
    m_retranslateList.prepend([captionGuard] {
        if (captionGuard) {
            captionGuard->setText(tr("LAN_LAUNCHER_LOGIN_CAPTION"));
            captionGuard->setVisible(!IsMaintenance());
        }
        return false;
    });
    // Captures this without a guard. The callback lives in this widget's own list, so it can run
    // only while the widget exists.
    m_retranslateList.append([this] {
        ApplyNotice();
        return false;
    });
    QPointer<QCheckBox> autoGuard(m_autoLoginCheckBox);
    QPointer<QPushButton> helpGuard(help);
    m_retranslateList.append([autoGuard, helpGuard] {
        const bool hidden = IsMaintenance();
        if (autoGuard) {
            autoGuard->setText(tr("LAN_LAUNCHER_MAIN_0004"));
            autoGuard->setVisible(!hidden);
        }
        if (helpGuard)
            helpGuard->setVisible(!hidden);
        return false;
    });
}

// Buttons are taken out of the group before the layouts are cleared. The notice is re-applied
// because a changed provider list changes the maintenance state.
void D7XLogInSelectorWg::RefreshIdpButtons(D7XUtils::FontHelper* font)
{
    if (!m_buttonRow || !m_nameRow || !font)
        return;
    for (QAbstractButton* button : m_buttonGroup->buttons())
        m_buttonGroup->removeButton(button);
    D7XUtils::ClearLayout(m_buttonRow);
    D7XUtils::ClearLayout(m_nameRow);
    ApplyNotice();

    // Ordered by index as text, so an index "10" comes before "2".
    const IdpMap providers = D7XLauncherCacheMgr::GetInstance()->GetIdentityProviders(); // ascending index text
    // Unreachable is checked first. An empty list without that flag falls through to the
    // maintenance label.
    if (providers.isEmpty() && m_platformUnreachable) {
        ShowUnreachable(*font);
        return;
    }
    if (providers.isEmpty()) {
        auto* label = new QLabel(tr("LAN_LAUNCHER_ZARN_MAINTENANCE"), this);
        label->setObjectName(QStringLiteral("labelIdpMaintenance"));
        SetPixelFont(label, *font, 26);
        label->setFixedHeight(100);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white;"));
        m_buttonRow->addWidget(label, 0, Qt::AlignCenter);
        QPointer<QLabel> guard(label);
        // Returns true once the label has been deleted, so RunRetranslateList drops this callback.
        m_retranslateList.append([guard] {
            if (!guard)
                return true;
            guard->setText(tr("LAN_LAUNCHER_ZARN_MAINTENANCE"));
            return false;
        });
        return;
    }

    const bool china = IsChinaMode();
    // Counts the providers from the current one to the end. A spacer follows a button only when
    // more follow, so three providers get two gaps.
    qsizetype remaining = providers.size();
    for (auto it = providers.cbegin(); it != providers.cend(); ++it, --remaining) {
        const QString& idpIdx = it.key();
        const QString& idpId = it.value();
        // The comparison ignores case but the key keeps the server's case. "zarn" therefore
        // becomes "zarn_CN", which the map does not hold, and falls back to the unknown-provider
        // path. Any lowercase id is unknown here in the same way.
        const QString key = (china && idpId.compare(QLatin1String("ZARN"), Qt::CaseInsensitive) == 0)
                                ? idpId + QStringLiteral("_CN")
                                : idpId;
        const auto row = IdpIconMap().constFind(key);
        const bool known = row != IdpIconMap().cend();

        auto* button = new QToolButton(this);
        SetPixelFont(button, *font, 14);
        button->setContentsMargins(0, 0, 0, 0);
        button->setMaximumWidth(kIdpIconSize);
        button->setIconSize(QSize(kIdpIconSize, kIdpIconSize));
        // A provider missing from the map still gets a button, drawn with IDP_Zarn.svg.
        const QString iconFile = known ? row->first : QStringLiteral("IDP_Zarn.svg");
        button->setIcon(QIcon(Scaled(LoginWidgetImagePath(iconFile), QSize(kIdpIconSize, kIdpIconSize))));
        button->setStyleSheet(QLatin1String(kStyleIdp));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // sl_OnIdpClicked reads these two properties back to build the signal.
        button->setProperty("idpIdx", idpIdx);
        button->setProperty("idpId", idpId);
        button->setCursor(Qt::PointingHandCursor);
        // Added without an id, so QButtonGroup assigns a negative id. idClicked reports that id
        // and sl_OnIdpClicked looks the button up by it.
        m_buttonGroup->addButton(button);
        m_buttonRow->addWidget(button, 0, Qt::AlignHCenter);

        auto* name = new QLabel(this);
        SetPixelFont(name, *font, 14);
        name->setContentsMargins(0, 0, 0, 0);
        // The name has exactly the icon's width, 80 pixels, so each name sits under its button.
        name->setFixedSize(kIdpIconSize, 16);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QLatin1String(kStyleIdp));
        if (known) {
            // Known providers get a translated name and a callback that refreshes it; unknown ones
            // show the raw id and are not retranslated.
            name->setText(IdpDisplayName(idpId));
            QPointer<QLabel> guard(name);
            m_retranslateList.append([guard, idpId] {
                if (!guard)
                    return true;
                guard->setText(IdpDisplayName(idpId));
                return false;
            });
        } else {
            // A provider this launcher does not know is named by the server's id,
            // shown as the characters it is.
            name->setTextFormat(Qt::PlainText);
            name->setText(idpId);
        }
        m_nameRow->addWidget(name, 0, Qt::AlignHCenter);

        if (remaining > 1) {
            m_buttonRow->addSpacing(kIdpSpacing);
            m_nameRow->addSpacing(kIdpSpacing);
        }
    }
}

// No answer from the platform is not maintenance: the player is told that the
// servers cannot be reached and may ask again.
void D7XLogInSelectorWg::ShowUnreachable(D7XUtils::FontHelper& font)
{
    // The block parents the label and the retry button, so clearing the block removes both.
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("widgetIdpUnreachable"));
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* label = new QLabel(tr("LAN_LAUNCHER_LOGIN_OFFLINE"), block);
    label->setObjectName(QStringLiteral("labelIdpUnreachable"));
    SetPixelFont(label, font, 22);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white;"));
    auto* retry = new QPushButton(tr("LAN_LAUNCHER_LOGIN_RETRY"), block);
    retry->setObjectName(QStringLiteral("buttonIdpRetry"));
    SetPixelFont(retry, font, 16);
    retry->setFixedHeight(40);
    retry->setMinimumWidth(160);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QLatin1String(kStyleRetry));
    // Retry only emits sig_RetryIdpList; the list is rebuilt by whatever calls RefreshIdpButtons
    // afterwards.
    connect(retry, &QPushButton::clicked, this, &D7XLogInSelectorWg::sig_RetryIdpList);
    column->addWidget(label);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    m_buttonRow->addWidget(block, 0, Qt::AlignCenter);

    QPointer<QLabel> labelGuard(label);
    QPointer<QPushButton> retryGuard(retry);
    // Dropped from the list as soon as either widget has been deleted.
    m_retranslateList.append([labelGuard, retryGuard] {
        if (!labelGuard || !retryGuard)
            return true;
        labelGuard->setText(tr("LAN_LAUNCHER_LOGIN_OFFLINE"));
        retryGuard->setText(tr("LAN_LAUNCHER_LOGIN_RETRY"));
        return false;
    });
}

// Stores the notice and shows it at once if the label has been built.
void D7XLogInSelectorWg::SetNotice(Notice notice)
{
    m_notice = notice;
    ApplyNotice();
}

// Returns early before BuildUI has created the label; m_notice is still applied on that first
// build.
void D7XLogInSelectorWg::ApplyNotice()
{
    if (!m_noticeLabel)
        return;
    // Sets the text for the stored notice; visibility is decided after the switch.
    switch (m_notice) {
    case Notice::AutoSignInUnreachable:
        m_noticeLabel->setText(tr("LAN_LAUNCHER_LOGIN_AUTO_OFFLINE"));
        break;
    case Notice::AutoSignInRefused:
        m_noticeLabel->setText(tr("LAN_LAUNCHER_LOGIN_AUTO_REFUSED"));
        break;
    case Notice::None:
        m_noticeLabel->clear();
        break;
    }
    // Without providers the page says why itself.
    m_noticeLabel->setVisible(m_notice != Notice::None && !IsMaintenance());
}

// Removes empty callbacks and those returning true. erase returns the next iterator, so no entry
// is skipped.
void D7XLogInSelectorWg::RunRetranslateList()
{
    for (auto it = m_retranslateList.begin(); it != m_retranslateList.end();) {
        if (!*it || (*it)())
            it = m_retranslateList.erase(it);
        else
            ++it;
    }
}

// The button may have left the group during a refresh; then the click is ignored. The notice is
// cleared before the signal is emitted.
void D7XLogInSelectorWg::sl_OnIdpClicked(int id)
{
    QAbstractButton* button = m_buttonGroup->button(id);
    if (!button)
        return;
    SetNotice(Notice::None); // the player has moved on
    emit sig_ButtonClicked(button->property("idpIdx").toString(), button->property("idpId").toString());
}

// Reads the whole auto-login record, changes only the AutoLogin flag and writes the record back.
void D7XLogInSelectorWg::sl_SaveAutoLogin(Qt::CheckState state)
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    auto info = store->GetAutoLoginInformation();
    info.AutoLogin = state == Qt::Checked;
    // Memory only: the sign-in writes the user when it stores the tokens.
    store->SetAutoLoginInformation(info, false);
}

// The reminder is shown whenever the box is anything other than checked.
void D7XLogInSelectorWg::sl_SpecialAgreement(Qt::CheckState state)
{
    if (m_termsReminder)
        m_termsReminder(state != Qt::Checked);
}

// The terms address is the base URL for the current product mode followed by the fixed kTermsPath.
void D7XLogInSelectorWg::sl_OnClickedChinaAgreement()
{
    const QString mode = D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation().ZarnProductMode;
    D7XPlatform::OpenExternalUrl(QUrl(D7XSignInEndpoints::Current().TermsWebBaseUrl(mode) + QLatin1String(kTermsPath)));
}

// Connected to both pressed and released. It picks the pressed icon while the button is down,
// hover while under the mouse, and normal otherwise.
void D7XLogInSelectorWg::sl_OnBtnChinaAgreement()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    if (button->isDown())
        SetLinkIcon(button, QStringLiteral("Img_Open_Pressed.svg"));
    else if (button->underMouse())
        SetLinkIcon(button, QStringLiteral("Img_Open_Hover.svg"));
    else
        SetLinkIcon(button, QStringLiteral("Img_Open_Normal.svg"));
}

// Acts only on Enter and Leave, and always passes the event on to QWidget::eventFilter, so nothing
// is consumed here.
bool D7XLogInSelectorWg::eventFilter(QObject* object, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const int name = widget->property(kPropWidgetName).toInt();
        const bool enter = event->type() == QEvent::Enter;
        // Either terms widget updates the link's icon: hover on enter, and on leave pressed when
        // the box is checked, otherwise normal. Only the link changes the cursor.
        if (name == kTermsLinkButton || name == kTermsCheckBox) {
            auto* link = qobject_cast<QPushButton*>(name == kTermsLinkButton
                                                        ? widget
                                                        : widget->property(kPropRelativeButton).value<QObject*>());
            auto* box = qobject_cast<QCheckBox*>(name == kTermsCheckBox
                                                     ? widget
                                                     : widget->property(kPropRelativeCheckBox).value<QObject*>());
            if (enter) {
                if (name == kTermsLinkButton)
                    setCursor(Qt::PointingHandCursor);
                SetLinkIcon(link, QStringLiteral("Img_Open_Hover.svg"));
            } else {
                if (name == kTermsLinkButton)
                    unsetCursor();
                SetLinkIcon(link, box && box->isChecked() ? QStringLiteral("Img_Open_Pressed.svg")
                                                          : QStringLiteral("Img_Open_Normal.svg"));
            }
        } else if (name == kHelpButton) {
            if (auto* balloon = qobject_cast<D7XBalloonTooltipWg*>(widget->property(kPropTooltip).value<QObject*>())) {
                if (enter)
                    ShowBalloonTooltip(widget, balloon);
                else
                    balloon->hide();
            }
        }
    }
    return QWidget::eventFilter(object, event);
}

// 14 pixels are converted to points for the logical DPI; at 96 DPI that is 14 × 72 / 96 = 10.5 pt.
// The second adjustSize sizes the balloon to its text at the fixed 280-pixel width.
void D7XLogInSelectorWg::ShowBalloonTooltip(QWidget* button, D7XBalloonTooltipWg* balloon)
{
    QFont font(D7XUtils::FontFamilyForLanguage(D7XUtils::FontHelper::CurrentAppLanguage()));
    font.setPointSizeF(14 * 72.0 / D7XUtils::FontHelper::LogicalDpiY(this));
    font.setWeight(QFont::Medium);
    balloon->SetTextFont(font);
    balloon->adjustSize();
    balloon->setFixedWidth(280);
    balloon->SetText(tr("LAN_LAUNCHER_MAIN_0019"));
    balloon->adjustSize();

    // The anchor is the top centre of the button in global coordinates. The balloon's pointer is
    // lined up with it, and its bottom sits 2 pixels above the button.
    const QPoint anchor = button->mapToGlobal(QPoint(button->width() / 2, 0));
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // For example, an anchor x of 500 with PointerX 40 puts the balloon's left edge at 460.
    int x = anchor.x() - balloon->PointerX();
    const int y = anchor.y() - balloon->sizeHint().height() - 2;
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int left = area.left() + 8;
        // For a screen whose available area spans x 0 to 1919, with a balloon width of 280, x is
        // clamped between 8 and 1919 − 280 − 8 = 1631.
        const int right = area.right() - balloon->width() - 8;
        x = std::max(x, left);
        x = std::min(x, right); // when the bounds cross, the right one wins
    }
    // The balloon is a window of its own: global coordinates.
    balloon->move(x, y);
    balloon->show();
    balloon->raise();
}
