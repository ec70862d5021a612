/*
 * Singleton that keeps the standing notification popups, oldest first, behind QPointer, so deleted
 * popups read as null. ShowNotify builds a popup, trims the list to make room, and ties the
 * popup's destruction back to pruning and restacking. It places the popup before showing it.
 * RemoveHiddenPopups and RepositionPopups are the shared steps run on every add and on every
 * popup's destruction.
 */
#include "Source/Widget/D7XNotifySystemMgr.h"

#include "Source/Widget/D7XNotifyPopupWg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
D7XNotifySystemMgr* g_instance = nullptr;
}

D7XNotifySystemMgr* D7XNotifySystemMgr::GetInstance()
{
    if (!g_instance)
        g_instance = new D7XNotifySystemMgr();
    return g_instance;
}

D7XNotifySystemMgr::D7XNotifySystemMgr() : QObject(nullptr) {}

D7XNotifySystemMgr::~D7XNotifySystemMgr()
{
    // Clearing the pointer lets the next GetInstance build a new manager, and disconnecting keeps
    // popups that outlive this object from calling its lambda.
    if (g_instance == this)
        g_instance = nullptr;
    for (const QPointer<D7XNotifyPopupWg>& popup : std::as_const(m_popups)) {
        if (popup)
            popup->disconnect(this);
    }
}

QList<D7XNotifyPopupWg*> D7XNotifySystemMgr::Popups() const
{
    QList<D7XNotifyPopupWg*> standing;
    for (const QPointer<D7XNotifyPopupWg>& popup : m_popups) {
        if (popup)
            standing.append(popup.data());
    }
    return standing;
}

void D7XNotifySystemMgr::ShowNotify(const int& gameIndex, const QString& gameAppID, QString imgUrl,
                                    const QString& title, const QString& msg, int durationMs)
{
    // The popup downloads its image in a nested event loop, where another
    // notification may be shown: make room only once it is built, and as often
    // as needed, so no more than three ever stand.
    auto* popup = new D7XNotifyPopupWg(gameIndex, gameAppID, std::move(imgUrl), title, msg);

    RemoveHiddenPopups();
    // With kMaxPopups at 3, this closes the oldest popups until two remain, so the new one makes
    // three.
    while (m_popups.size() > kMaxPopups - 1) {
        const QPointer<D7XNotifyPopupWg> oldest = m_popups.takeFirst();
        if (oldest)
            oldest->close();
    }
    m_popups.append(popup);

    // Popups delete themselves on close, so this runs after the close button, a click or the
    // fade-out, and closes the gap.
    connect(popup, &QObject::destroyed, this, [this]() {
        RemoveHiddenPopups();
        RepositionPopups();
    });
    connect(popup, &D7XNotifyPopupWg::sig_ClickedNotifyPopup, this, &D7XNotifySystemMgr::sig_ClickedNotifyPopup);

    RepositionPopups();
    // Once more after the new window has its real size.
    QTimer::singleShot(50, this, &D7XNotifySystemMgr::RepositionPopups);

    popup->ShowPopup(popup->pos(), durationMs);
}

void D7XNotifySystemMgr::RemoveHiddenPopups()
{
    for (qsizetype i = m_popups.size() - 1; i >= 0; --i) {
        if (!m_popups[i] || !m_popups[i]->isVisible())
            m_popups.removeAt(i);
    }
}

void D7XNotifySystemMgr::RepositionPopups()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || m_popups.isEmpty())
        return;
    const QRect area = screen->availableGeometry();
    // Example: with a bottom edge of 1039 and a margin of 15, y starts at 1024. An 80 px popup
    // gets its top at 944, and the gap leaves 924 for the next popup above it.
    int y = area.bottom() - kScreenMargin;
    for (const QPointer<D7XNotifyPopupWg>& popup : std::as_const(m_popups)) {
        if (!popup)
            continue;
        // A popup not yet shown has no real height, so its size hint is used, and 112 if that is
        // empty.
        int h = popup->isVisible() ? popup->height() : popup->sizeHint().height();
        if (h < 1)
            h = 112;
        y -= h;
        popup->move(area.right() - popup->width() - kScreenMargin, y);
        y -= kPopupGap;
    }
}
