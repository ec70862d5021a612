#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class D7XBalloonTooltipWg;

namespace D7XUtils {
class FontHelper;
}

// Page 0 of the login widget: the publisher's logo, a caption, one button per
// identity provider the platform offers (the settings store's IdpMap), the
// auto-login box with its help balloon and, on machines in China, the terms box
// with its link and red reminder. An empty IdP list means the platform is in
// maintenance: a maintenance text stands where the buttons would be and the
// other controls hide. A button press is reported as sig_ButtonClicked.
class D7XLogInSelectorWg : public QWidget
{
    Q_OBJECT

public:
    using RetranslateFunction = std::function<bool()>;

    explicit D7XLogInSelectorWg(QWidget* parent = nullptr);
    ~D7XLogInSelectorWg() override;

    // Rebuilds the button and name rows from the current IdpMap (after the
    // platform's list arrived, after a logout). Nothing without rows or font.
    void RefreshIdpButtons(D7XUtils::FontHelper* font);

    // Whether the last request for the IdP list got no answer at all. With an
    // empty list the page then says the servers cannot be reached and offers
    // sig_RetryIdpList, instead of the maintenance text. Applies at the next
    // RefreshIdpButtons.
    void SetPlatformUnreachable(bool unreachable) { m_platformUnreachable = unreachable; }
    bool IsPlatformUnreachable() const { return m_platformUnreachable; }

    // Why the player is on this page although the launcher tried to sign them
    // in by itself; shown above the auto-login box until a provider is chosen.
    enum class Notice { None, AutoSignInUnreachable, AutoSignInRefused };
    void SetNotice(Notice notice);
    Notice CurrentNotice() const { return m_notice; }
    QLabel* NoticeLabel() const { return m_noticeLabel; }

    // Re-applies the translated texts (the login window runs it on a language
    // change); entries whose widget is gone are removed.
    void RunRetranslateList();
    QList<RetranslateFunction>& RetranslateList() { return m_retranslateList; }

    QCheckBox* AutoLoginCheckBox() const { return m_autoLoginCheckBox; }
    QButtonGroup* ButtonGroup() const { return m_buttonGroup; }

    // id -> (icon file, translation key); ids compare case-sensitively.
    static const QMap<QString, QPair<QString, QString>>& IdpIconMap();
    // The provider's shown name (ids compare without regard to case); other ids unchanged.
    static QString IdpDisplayName(const QString& idpId);
    // Resource/LoginWidget/<file>; empty for an empty file name.
    static QString LoginWidgetImagePath(const QString& file);
    static QString ImagePath(const QString& file);
    static bool IsChinaMode();
    static bool IsMaintenance();

signals:
    void sig_ButtonClicked(QString _idpIdx, QString _idpId);
    void sig_RetryIdpList();

public slots:
    void sl_OnIdpClicked(int id);
    void sl_SaveAutoLogin(Qt::CheckState state);
    void sl_SpecialAgreement(Qt::CheckState state);
    void sl_OnClickedChinaAgreement();
    void sl_OnBtnChinaAgreement();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void BuildUI();
    void ShowUnreachable(D7XUtils::FontHelper& font);
    void ApplyNotice();
    void ShowBalloonTooltip(QWidget* button, D7XBalloonTooltipWg* balloon);
    static void SetPixelFont(QWidget* widget, D7XUtils::FontHelper& font, int pixelSize);
    static void SetLinkIcon(QPushButton* button, const QString& file);

    QHBoxLayout* m_buttonRow = nullptr;
    QHBoxLayout* m_nameRow = nullptr;
    QButtonGroup* m_buttonGroup = nullptr;
    QList<RetranslateFunction> m_retranslateList;
    std::function<void(bool)> m_termsReminder;
    QCheckBox* m_autoLoginCheckBox = nullptr;
    D7XUtils::FontHelper* m_font = nullptr;
    bool m_platformUnreachable = false;
    Notice m_notice = Notice::None;
    QLabel* m_noticeLabel = nullptr;
};
