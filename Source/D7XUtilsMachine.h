#pragma once

#include "Platform/RegistryStore.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>

// Questions the launcher asks the machine about itself. No state between calls;
// none of them logs: each answers its empty value when it cannot tell.
namespace D7XUtils {

struct DriveSpace
{
    qint64 bytesAvailable = 0; // to the current user
    qint64 bytesTotal = 0;
};

// Installable drives by root path ("C:/", "D:/"), in ascending order.
using DriveSpaceMap = std::map<QString, DriveSpace>;

// One property of the first instance of a machine-description class, as text;
// empty for anything the machine cannot answer (see Platform/MachineQuery.h).
QString QueryWmi(const QString& wmiClass, const QString& property);

// A new key for this installation: SHA-256 (hex) of the processor, the machine
// model, the user name, the system's install time, the memory size, the home
// volume's size and 64 random characters. Every call gives a different key; it
// is made once, with the settings, and kept.
QString MakeDeviceKey();

// The drives games may be installed on: the installable volumes of the volume
// model (writable, fixed, not FAT32, not network or pseudo file systems), each
// under its drive letter's root path with its free and total bytes.
DriveSpaceMap GetInstallableDrives();

// The text of a REG_SZ value (one terminating NUL dropped); no value when the key
// or value is missing, the path is not valid, or the value has another type
// (REG_EXPAND_SZ and REG_DWORD included).
std::optional<std::wstring> ReadRegistryString(HKEY root, const std::wstring& subKey,
                                               const std::wstring& valueName);

// The machine's IPv4 address in dotted form: the first up, running, non-loopback
// interface's first IPv4 address that is not link-local; failing that, the local
// address of a TCP connection attempt to the probe target (at most 600 ms);
// empty when neither gives one.
QString GetLocalIpv4();

// The probe target of GetLocalIpv4's fallback, as "host:port". Any address that
// answers on the port will do, since only the local end of the connection is
// used. Taken from D7X_LOCAL_IPV4_PROBE when set ("" or "none" switches the probe
// off), else this setting, whose default is a public DNS resolver.
void SetLocalIpv4ProbeTarget(const QString& hostAndPort);
// The fallback itself: connects to a literal "a.b.c.d:port" for at most 600 ms
// and answers the local address the connection came from.
QString ProbeLocalIpv4(const QString& hostAndPort);
QString LocalIpv4ProbeTarget();
inline constexpr char kDefaultLocalIpv4ProbeTarget[] = "8.8.8.8:53";

// True when candidate is a greater dotted version than current. Up to four
// numbers count, missing ones are 0 and a part that is not a number is 0.
bool IsNewerVersion(QString current, QString candidate);

} // namespace D7XUtils
