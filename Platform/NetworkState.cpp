#include "Platform/NetworkState.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QThread>

#include <mutex>

namespace D7XPlatform {
namespace {

bool AnyLocalInterface()
{
    for (const QNetworkInterface& network : QNetworkInterface::allInterfaces()) {
        const auto flags = network.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!network.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// The backend lives in the thread that loads it and is updated through that
// thread's events, so it is loaded on the application's thread only; other
// threads read it once it is there.
QNetworkInformation* Backend()
{
    static std::once_flag loaded;
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        std::call_once(loaded, [] { QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability); });
    return QNetworkInformation::instance();
}

} // namespace

bool NetworkStateDetail::Decide(bool backendPresent, QNetworkInformation::Reachability reachability,
                                bool anyLocalInterface)
{
    using Reachability = QNetworkInformation::Reachability;
    if (!backendPresent || reachability == Reachability::Unknown)
        return anyLocalInterface;
    // A local network alone counts, as a subnet or local connectivity does on Windows.
    return reachability != Reachability::Disconnected;
}

bool IsNetworkConnected()
{
    const QNetworkInformation* backend = Backend();
    const auto reachability = backend ? backend->reachability() : QNetworkInformation::Reachability::Unknown;
    // The interfaces are looked at only when the backend cannot tell.
    const bool backendTells = backend && reachability != QNetworkInformation::Reachability::Unknown;
    return NetworkStateDetail::Decide(backend != nullptr, reachability, !backendTells && AnyLocalInterface());
}

} // namespace D7XPlatform
