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
};
