#pragma once

#include <QNetworkInformation>

namespace D7XPlatform {

// Whether this machine has a network, local or wider: what the desktop's
// network service reports through Qt's network information (NetworkManager or
// GLib's monitor). Where no backend can be loaded, or it cannot tell yet, an
// interface that is up, is not loopback and carries an address decides.
bool IsNetworkConnected();

namespace NetworkStateDetail {

// The verdict from what is known: a backend's reachability when it has one,
// otherwise the interfaces.
bool Decide(bool backendPresent, QNetworkInformation::Reachability reachability, bool anyLocalInterface);

} // namespace NetworkStateDetail

} // namespace D7XPlatform
