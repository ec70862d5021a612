#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"

#include "PlayGamesHandoff/Source/D7XSplashWg.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>

namespace {

constexpr int FadeMilliseconds = 200;

// The window opacity animated from `from` to `to`; the animation belongs to the
// popup, so a popup closed mid-fade (Escape, the frame) takes it along.
QPropertyAnimation* FadeOpacity(QWidget* window, double from, double to)
{
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(FadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void SetPointSize(QWidget* widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

QString DefaultTitle()
{
    static const char* const key = "LAN_LAUNCHER_MAIN_0001";
    const QString title = Translate("D7XSystemTrayWg", key);
    return title == QLatin1String(key) ? QStringLiteral("Drevix Launcher") : title;
}

// A given text wins; otherwise the popup type's translated key, and for a type
// the program does not know, the plain English fallback.
QString ButtonText(const QString& given, int type, const QString& fallback, const char* oneButtonKey,
                   const char* twoButtonKey)
{
    if (!given.isEmpty())
        return given;
    if (type == D7XCommonPopupOneButton)
        return Translate("D7XGpgGuard", oneButtonKey);
    if (type == D7XCommonPopupTwoButtons)
        return Translate("D7XGpgGuard", twoButtonKey);
    return fallback;
}

} // namespace

D7XCommonPopupWg::D7XCommonPopupWg(int type, const QString& message, const QString& title, const QString& okText,
                                   const QString& cancelText, QWidget* parent)
    : QDialog(parent)
{
    BuildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/GpgGuard/DrevixLauncher.ico")));

    setWindowTitle(title.isEmpty() ? DefaultTitle() : title);
    m_labelMsg->setText(message);

    m_buttonOk->setText(
        ButtonText(okText, type, QStringLiteral("Ok"), "LAN_GPGGUARD_BUTTON_OK", "LAN_GPGGUARD_BUTTON_YES"));
    m_buttonCancel->setText(
        ButtonText(cancelText, type, QStringLiteral("Cancel"), "LAN_GPGGUARD_BUTTON_CANCEL", "LAN_GPGGUARD_BUTTON_NO"));

    if (type == D7XCommonPopupOneButton) {
        // One centred button: the gap beside the hidden one goes too.
        m_buttonCancel->hide();
        m_buttonGap->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout()->invalidate();
    }

    connect(m_buttonOk, &QPushButton::clicked, this, &D7XCommonPopupWg::sl_OnClickButtonOk);
    connect(m_buttonCancel, &QPushButton::clicked, this, &D7XCommonPopupWg::sl_OnClickButtonCancel);
}

D7XCommonPopupWg::~D7XCommonPopupWg() = default;

void D7XCommonPopupWg::BuildForm()
{
    setObjectName(QStringLiteral("D7XCommonPopupWgClass"));
    setFixedSize(400, 200);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    auto* messageRow = new QHBoxLayout();
    messageRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    messageRow->setSpacing(6);
    m_labelMsg = new QLabel(this);
    m_labelMsg->setObjectName(QStringLiteral("labelMsg"));
    m_labelMsg->setFixedHeight(120);
    SetPointSize(m_labelMsg, 12);
    // Messages carry the server's own words (its result message, an error
    // page): shown as the characters they are, markup too.
    m_labelMsg->setTextFormat(Qt::PlainText);
    m_labelMsg->setAlignment(Qt::AlignCenter);
    m_labelMsg->setWordWrap(true);
    messageRow->addWidget(m_labelMsg);
    grid->addLayout(messageRow, 0, 0);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setObjectName(QStringLiteral("horizontalLayout"));
    buttonRow->setSpacing(6);
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonOk = new QPushButton(this);
    m_buttonOk->setObjectName(QStringLiteral("buttonOk"));
    m_buttonOk->setFixedSize(120, 40);
    SetPointSize(m_buttonOk, 12);
    m_buttonOk->setAutoDefault(false);
    m_buttonOk->setDefault(true);
    buttonRow->addWidget(m_buttonOk);
    m_buttonGap = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    buttonRow->addItem(m_buttonGap);
    m_buttonCancel = new QPushButton(this);
    m_buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    m_buttonCancel->setFixedSize(120, 40);
    SetPointSize(m_buttonCancel, 12);
    m_buttonCancel->setAutoDefault(false);
    buttonRow->addWidget(m_buttonCancel);
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttonRow, 1, 0);
}

void D7XCommonPopupWg::sl_OnClickButtonOk()
{
    FadeOutAndClose(true);
}

void D7XCommonPopupWg::sl_OnClickButtonCancel()
{
    FadeOutAndClose(false);
}

void D7XCommonPopupWg::FadeOutAndClose(bool accept)
{
    // A second click during the fade must not answer twice.
    m_buttonOk->setEnabled(false);
    m_buttonCancel->setEnabled(false);
    QPropertyAnimation* fade = FadeOpacity(this, 1.0, 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, accept] {
        if (accept)
            QDialog::accept();
        else
            QDialog::reject();
    });
}

bool D7XCommonPopupWg::RunOnGuiThread(int type, const QString& message, const QString& title, const QString& okText,
                                      const QString& cancelText)
{
    // The splash is read here, on the GUI thread that owns and deletes it.
    auto* popup = new D7XCommonPopupWg(type, message, title, okText, cancelText, D7XSplashWg::Current());
    // Modal from its first show: exec() cannot make an already visible window modal.
    popup->setWindowModality(Qt::ApplicationModal);
    popup->setWindowOpacity(0.0);
    popup->show();
    FadeOpacity(popup, 0.0, 1.0);
    // exec() deletes the popup on its way out (delete-on-close); Escape and the
    // window frame reject at once, without the fade.
    return popup->exec() == QDialog::Accepted;
}

bool D7XCommonPopupWg::Open(int type, const QString& message, const QString& title, const QString& okText,
                            const QString& cancelText)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread())
        return RunOnGuiThread(type, message, title, okText, cancelText);

    // The worker sleeps on the future until the GUI thread has an answer. Only
    // the posted job holds the promise: if the application goes away before it
    // runs, the promise breaks and the answer is "not accepted" instead of a
    // wait without end.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> accepted = answer->get_future();
    QTimer::singleShot(0, application, [answer, type, message, title, okText, cancelText] {
        answer->set_value(RunOnGuiThread(type, message, title, okText, cancelText));
    });
    try {
        return accepted.get();
    } catch (const std::future_error&) {
        return false;
    }
}
