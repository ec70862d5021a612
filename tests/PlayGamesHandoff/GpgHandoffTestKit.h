#pragma once

#include "tests/support/SandboxProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// What the hand-off tests share: one sandbox for the suite (the HTTP policy
// trusts its CA and routes its names to it), its Play Games seed, and a way to
// run the flow's work on a worker thread while this (GUI) thread answers the
// popups it opens, as a player would.
namespace GpgHandoffTestKit {

D7XTest::SandboxProcess& Sandbox();

// Replaces the sandbox's seed gpg-handoff.json.
void WriteSeed(const QJsonObject& seed);
// The default seed: app ids "com.drevix.starfall" (bypass false) and
// "com.drevix.starfall.bypassed" (bypass true), installer on the download host.
QJsonObject DefaultSeed();
// The sandbox's installer address on its download host (or the mirror, which
// the programs do not allow).
QString InstallerUrl(bool mirror = false);

// Makes one page of the sandbox's Play Store answer `status`.
bool BreakPage(const QString& path, int status);

struct SeenPopup
{
    QString title;
    QString message;
    bool twoButtons = false;
};

// Runs `work` on a worker thread (as the flow runs on a pool thread) and
// answers every popup it opens with the next of `answers` (true: the OK/Yes
// button, false: Cancel/No). Returns the popups seen, in order.
QList<SeenPopup> RunAnsweringPopups(const std::function<void()>& work, const QList<bool>& answers);

} // namespace GpgHandoffTestKit
