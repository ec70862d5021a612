/*
 * Builds the Play Games hand-off test fixtures on top of the one sandbox the suite shares. The
 * seed is composed here and written into the sandbox's seed folder. Page faults are sent to the
 * sandbox's Play Store host. RunAnsweringPopups runs the work on a worker thread while a
 * PopupAnswerer on the calling thread clicks through the popups, then copies out part of what the
 * answerer recorded.
 */
#include "tests/PlayGamesHandoff/GpgHandoffTestKit.h"

#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "tests/PlayGamesHandoff/PopupAnswerer.h"
#include "tests/support/SuiteSandbox.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace GpgHandoffTestKit {

D7XTest::SandboxProcess& Sandbox()
{
    return D7XTest::SuiteSandbox();
}

QString InstallerUrl(bool mirror)
{
    // The mirror host is fixed here, while the normal host comes from the endpoint list, so the
    // default seed follows whatever that list names.
    const QString host = mirror ? QStringLiteral("gpg-mirror.drevix.localhost") : D7XGpgEndpoints::InstallerDownloadHost();
    return QStringLiteral("https://") + host + D7XGpgEndpoints::InstallerPath();
}

QJsonObject DefaultSeed()
{
    return QJsonObject{
        {"apps", QJsonObject{{"com.drevix.starfall", QJsonObject{{"gpg_bypass_enabled", false}}},
                             {"com.drevix.starfall.bypassed", QJsonObject{{"gpg_bypass_enabled", true}}}}},
        {"installer_url", InstallerUrl()}};
}

void WriteSeed(const QJsonObject& seed)
{
    QFile file(Sandbox().seedFolder() + QStringLiteral("/gpg-handoff.json"));
    // ASSERT_TRUE in a void function returns on failure, so an unopenable seed file fails the test
    // and nothing is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(seed).toJson());
}

bool BreakPage(const QString& path, int status)
{
    return Sandbox().SetFault({{"host", "play-store"}, {"path", path}, {"status", status}});
}

QList<SeenPopup> RunAnsweringPopups(const std::function<void()>& work, const QList<bool>& answers)
{
    QList<PopupAnswerer::Answer> clicks;
    for (const bool accept : answers)
        clicks << (accept ? PopupAnswerer::Answer::Ok : PopupAnswerer::Answer::Cancel);
    PopupAnswerer answerer(clicks);
    std::atomic<bool> done{false};
    // The lambda captures `work` and `done` by reference; both stay alive because worker->wait()
    // runs before this function returns.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        done = true;
    }));
    worker->start();
    // qWaitFor keeps this thread's event loop turning, which is what lets the answerer's queued
    // clicks reach the popups; after 60 s the test fails but still waits for the thread below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000)) << "the work did not end";
    worker->wait();
    QList<SeenPopup> seen;
    // Only title, message and Cancel visibility are kept, out of all that the answerer records.
    for (const PopupAnswerer::Seen& popup : answerer.Popups())
        seen.append({popup.title, popup.message, popup.cancelVisible});
    return seen;
}

} // namespace GpgHandoffTestKit
