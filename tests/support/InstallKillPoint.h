#pragma once

#include "Source/Manager/D7XInstallMover.h"

#include <QString>

#include <csignal>
#include <functional>
#include <map>

namespace D7XTest {

// A call that makes this process die by SIGKILL the <nth> time it is made.
inline std::function<void()> KillAtNthCall(int nth)
{
    return [nth, seen = 0]() mutable {
        if (++seen == nth)
            std::raise(SIGKILL);
    };
}

// Makes this process die by SIGKILL, as a power cut or a killed process would
// stop it, the <nth> time the install transaction reaches the named moment:
// "journal", "file", "aside", "copy", "commit", "completed" or "deleting". For
// the small programs the kill tests start. False for an unknown name.
inline bool KillAtInstallStep(const QString& name, int nth)
{
    using Step = D7XInstallMover::Step;
    static const std::map<QString, Step> steps{
        {QStringLiteral("journal"), Step::JournalWritten}, {QStringLiteral("file"), Step::FileMoved},
        {QStringLiteral("aside"), Step::SetAside},         {QStringLiteral("copy"), Step::CopyingAcross},
        {QStringLiteral("commit"), Step::Committing},      {QStringLiteral("completed"), Step::Completed},
        {QStringLiteral("deleting"), Step::SetAsideDeleting}};
    const auto found = steps.find(name);
    if (found == steps.end() || nth < 1)
        return false;
    const Step killAt = found->second;
    D7XInstallMover::SetStepObserver([killAt, die = KillAtNthCall(nth)](Step step) {
        if (step == killAt)
            die();
    });
    return true;
}

} // namespace D7XTest
