#include "Platform/LauncherEntryProgress.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace D7XPlatform {

LauncherEntryProgress::LauncherEntryProgress(const QString& desktopFileId, const QDBusConnection& bus)
    : m_bus(bus)
    , m_appUri(QStringLiteral("application://%1.desktop").arg(desktopFileId))
{
}

bool LauncherEntryProgress::IsAvailable() const
{
    return m_bus.isConnected();
}

void LauncherEntryProgress::SetProgressState(State state)
{
    m_state = state;
    Send();
}

void LauncherEntryProgress::SetProgressValue(quint64 completed, quint64 total)
{
    SetValue(completed, total);
    Send();
}

void LauncherEntryProgress::SetProgress(State state, quint64 completed, quint64 total)
{
    m_state = state;
    SetValue(completed, total);
    Send();
}

void LauncherEntryProgress::SetValue(quint64 completed, quint64 total)
{
    m_progress = total == 0 ? 0.0 : static_cast<double>(qMin(completed, total)) / static_cast<double>(total);
    if (m_state == State::NoProgress || m_state == State::Indeterminate)
        m_state = State::Normal; // as on Windows, a value shows the bar
}

void LauncherEntryProgress::Send()
{
    if (!IsAvailable())
        return;
    // The interface has no paused or error look: a paused bar keeps its value,
    // an error marks the entry urgent, an indeterminate one shows no value.
    const bool visible = m_state == State::Normal || m_state == State::Paused || m_state == State::Error;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("progress"), visible ? m_progress : 0.0);
    properties.insert(QStringLiteral("urgent"), m_state == State::Error);
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath), QLatin1String(kInterface),
                                                     QStringLiteral("Update"));
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace D7XPlatform
