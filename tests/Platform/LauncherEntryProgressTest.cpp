/*
 * Checks that LauncherEntryProgress sends launcher-entry Update signals over D-Bus. Each bus test
 * starts a private dbus-daemon and opens a sender connection and a listener connection under names
 * of their own. It subscribes UpdateListener to the Update member of the class's interface, then
 * drives a progress object. It then polls for up to ten seconds until the expected updates have
 * arrived, in order. The last test uses a connection to a bus that does not exist, so the object
 * reports itself unavailable and its calls do nothing.
 */
#include "Platform/LauncherEntryProgress.h"

#include "tests/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>
#include <QProcess>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using D7XPlatform::LauncherEntryProgress;
using D7XTest::PrivateSessionBus;

// Records the launcher-entry updates broadcast on a bus.
class UpdateListener : public QObject
{
    Q_OBJECT

public:
    // One received signal: the entry's URI and the property map sent with it.
    struct Update
    {
        QString appUri;
        QVariantMap properties;
    };
    // Kept in arrival order; the tests index into it, so each check depends on the order of the
    // sender's calls.
    QList<Update> updates;

public slots:
    // Only two-argument messages are recorded. The map comes in as a D-Bus argument, and
    // qdbus_cast turns it into a QVariantMap.
    void OnUpdate(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 2)
            updates.append({arguments.at(0).toString(), qdbus_cast<QVariantMap>(arguments.at(1))});
    }
};

TEST(LauncherEntryProgressTest, ProgressIsBroadcastForTheLaunchersDesktopEntry)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    // Qt reuses a connection that has the same name. Each test therefore uses names of its own and
    // frees them when it ends.
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("listener"));
    QDBusConnection senderBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("sender"));
    ASSERT_TRUE(listenerBus.isConnected());
    UpdateListener listener;
    // Empty service and path match any sender and object, so only the interface and member filter
    // the signals.
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), QLatin1String(LauncherEntryProgress::kInterface),
                                    QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));

    LauncherEntryProgress progress(QStringLiteral("drevix-launcher"), senderBus);
    EXPECT_TRUE(progress.IsAvailable());
    // Each of the five calls below is one update: 0 Normal, 1 at 42/100 = 0.42, 2 Paused keeping
    // 0.42, 3 at 250/100 clamped to 1.0, 4 hiding the bar.
    progress.SetProgressState(LauncherEntryProgress::State::Normal);
    progress.SetProgressValue(42, 100);
    progress.SetProgressState(LauncherEntryProgress::State::Paused);
    progress.SetProgressValue(250, 100); // past the end counts as the end
    progress.SetProgressState(LauncherEntryProgress::State::NoProgress);

    // Signals arrive asynchronously; QTRY runs the event loop while it polls, for up to 10000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(listener.updates.size(), 5, 10000);
    for (const auto& update : listener.updates)
        EXPECT_EQ(update.appUri, "application://drevix-launcher.desktop");
    const auto visible = [&](int i) { return listener.updates.at(i).properties.value("progress-visible").toBool(); };
    const auto value = [&](int i) { return listener.updates.at(i).properties.value("progress").toDouble(); };
    EXPECT_TRUE(visible(1));
    EXPECT_DOUBLE_EQ(value(1), 0.42);
    EXPECT_TRUE(visible(2)); // paused keeps its bar
    EXPECT_DOUBLE_EQ(value(2), 0.42);
    EXPECT_DOUBLE_EQ(value(3), 1.0);
    EXPECT_FALSE(visible(4));

    listenerBus.disconnectFromBus(QStringLiteral("listener"));
    senderBus.disconnectFromBus(QStringLiteral("sender"));
}

// A download's progress tick is one update, state and value together: a dock
// never sees a new state with the old value.
TEST(LauncherEntryProgressTest, EachProgressTickIsOneUpdate)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("tick-listener"));
    QDBusConnection senderBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("tick-sender"));
    UpdateListener listener;
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), QLatin1String(LauncherEntryProgress::kInterface),
                                    QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));

    LauncherEntryProgress progress(QStringLiteral("drevix-launcher"), senderBus);
    // State and value go out together, so three ticks are three updates, not six.
    progress.SetProgress(LauncherEntryProgress::State::Normal, 10, 100);
    progress.SetProgress(LauncherEntryProgress::State::Paused, 20, 100);
    progress.SetProgress(LauncherEntryProgress::State::Normal, 30, 100);
    // The end mark: nothing of the ticks can still be on its way after it.
    progress.SetProgressState(LauncherEntryProgress::State::NoProgress);

    // A single sender's signals arrive in order. Waiting for the hidden bar therefore means that
    // every tick before it has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(listener.updates.size() >= 4
                                  && !listener.updates.last().properties.value("progress-visible").toBool(),
                              true, 10000);
    // Exactly four: any extra update for a state or value alone would show up here.
    ASSERT_EQ(listener.updates.size(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(listener.updates.at(i).properties.value("progress-visible").toBool());
        // Ticks at 10, 20 and 30 of 100 give 0.1, 0.2 and 0.3. The Paused tick (i = 1) is also
        // still visible.
        EXPECT_DOUBLE_EQ(listener.updates.at(i).properties.value("progress").toDouble(), 0.1 * (i + 1));
    }

    listenerBus.disconnectFromBus(QStringLiteral("tick-listener"));
    senderBus.disconnectFromBus(QStringLiteral("tick-sender"));
}

TEST(LauncherEntryProgressTest, WithoutASessionBusNothingIsSent)
{
    // Connecting to a socket path that does not exist gives a connection that is not connected.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                         QStringLiteral("none"));
    LauncherEntryProgress progress(QStringLiteral("drevix-launcher"), none);
    EXPECT_FALSE(progress.IsAvailable());
    progress.SetProgressValue(1, 2); // does nothing, and does not fail
    progress.SetProgressState(LauncherEntryProgress::State::NoProgress);
    // Frees the name "none" even though the connection never came up.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace

#include "LauncherEntryProgressTest.moc"
