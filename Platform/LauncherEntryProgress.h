#pragma once

#include <QDBusConnection>
#include <QString>

namespace D7XPlatform {

// Progress on the program's taskbar or dock entry, what ITaskbarList3 gives on
// Windows: the desktop's launcher-entry interface (com.canonical.Unity.
// LauncherEntry), which KDE Plasma, Ubuntu's dock, Dash to Dock, Plank and
// others read. Each change is one broadcast signal naming the program's desktop
// entry; without a session bus nothing is sent, and with nobody listening the
// signal is simply dropped by the bus.
class LauncherEntryProgress
{
public:
    enum class State { NoProgress, Normal, Paused, Error, Indeterminate };

    // The launcher's desktop entry id ("drevix-launcher"), the same one the
    // scheme registration writes and the application announces.
    explicit LauncherEntryProgress(const QString& desktopFileId,
                                   const QDBusConnection& bus = QDBusConnection::sessionBus());

    // False without a session bus.
    bool IsAvailable() const;

    void SetProgressState(State state);
    // completed of total; values past total count as total.
    void SetProgressValue(quint64 completed, quint64 total);
    // State and value in one update: what a progress tick sends, so docks never
    // see the state alone.
    void SetProgress(State state, quint64 completed, quint64 total);

    static constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char kObjectPath[] = "/com/drevix/LauncherEntry";

private:
    void SetValue(quint64 completed, quint64 total);
    void Send();

    QDBusConnection m_bus;
    QString m_appUri;
    State m_state = State::NoProgress;
    double m_progress = 0.0;
};

} // namespace D7XPlatform
