/*
 * Answers questions about the machine: a one-off device key, the drives games can be installed on,
 * registry strings, the local IPv4 address and version order. GetLocalIpv4 first walks the network
 * interfaces and only then falls back to ProbeLocalIpv4. The probe's target comes from
 * LocalIpv4ProbeTarget, where the D7X_LOCAL_IPV4_PROBE environment variable wins over the value
 * SetLocalIpv4ProbeTarget stores under g_probeMutex. GetInstallableDrives keeps a process-wide set
 * of reasons already logged, so repeated calls stay quiet.
 */
#include "Source/D7XUtilsMachine.h"

#include "Platform/MachineQuery.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XLibraryFolderCheck.h"
#include "Source/D7XUtilsCrypto.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <QTcpSocket>

namespace D7XUtils {
namespace {

constexpr int kProbeTimeoutMs = 600;

QMutex g_probeMutex;
// Shared by the setter and the getter across threads, so it is read and written only while
// g_probeMutex is held.
QString g_probeTarget = QString::fromLatin1(kDefaultLocalIpv4ProbeTarget);

bool IsUsableIpv4(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const QString text = address.toString();
    return !text.startsWith(QLatin1String("169.254.")) && text != QLatin1String("0.0.0.0");
}

// The installation's age stands in for the creation time of the Windows folder.
QString SystemInstallTime()
{
    for (const char* path : {"/etc/machine-id", "/"}) {
        // birthTime is invalid where the file system does not record creation, so the root is
        // tried next, and the result is empty when neither has one.
        const QDateTime born = QFileInfo(QString::fromLatin1(path)).birthTime();
        if (born.isValid())
            return born.toString(Qt::ISODate);
    }
    return QString();
}

} // namespace

QString ProbeLocalIpv4(const QString& hostAndPort)
{
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const quint16 port = colon > 0 ? hostAndPort.mid(colon + 1).toUShort(&ok) : 0;
    const QHostAddress host(hostAndPort.left(colon));
    // Only a literal address: resolving a name could block far longer than the probe may.
    if (!ok || port == 0 || host.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // Blocks the calling thread for at most kProbeTimeoutMs.
    if (!socket.waitForConnected(kProbeTimeoutMs))
        return QString();
    // Read before the socket is closed, since only the local end of the connection is wanted.
    const QHostAddress local = socket.localAddress();
    socket.abort();
    return local.protocol() == QAbstractSocket::IPv4Protocol ? local.toString() : QString();
}

QString QueryWmi(const QString& wmiClass, const QString& property)
{
    return D7XPlatform::MachineQuery().Value(wmiClass, property);
}

QString MakeDeviceKey()
{
    QString userName = qEnvironmentVariable("USERNAME");
    if (userName.isEmpty())
        userName = qEnvironmentVariable("USER");
    // Order matters because the pieces are hashed joined with no separator. An empty piece simply
    // adds nothing.
    const QStringList pieces {
        QueryWmi(QStringLiteral("Win32_Processor"), QStringLiteral("Name")),
        QueryWmi(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("Model")),
        userName,
        SystemInstallTime(),
        QueryWmi(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("TotalPhysicalMemory")),
        QString::number(QStorageInfo(QDir::homePath()).bytesTotal()),
        GenerateRandomString(),
    };
    return Sha256Hex(pieces.join(QString()));
}

DriveSpaceMap GetInstallableDrives()
{
    DriveSpaceMap drives;
    const D7XPlatform::VolumeModel volumes = D7XPlatform::VolumeModel::FromSystem();
    for (const D7XPlatform::Volume& volume : volumes.InstallableVolumes()) {
        const QString library =
            volume.libraryBase + QLatin1Char('/') + QString::fromStdString(LibraryConstants::LibraryFolder);
        QString why;
        if (!D7XLibraryFolderCheck::IsUsable(library, &why)) {
            // Said once per drive and reason: the drive list is asked for often.
            static QMutex saidMutex;
            // Shared by every call on every thread, hence the mutex around the lookup and the
            // insert.
            static QSet<QString> said;
            QMutexLocker lock(&saidMutex);
            if (!said.contains(why)) {
                said.insert(why);
                D7XLOG("Drive %c: is not installable: %s", volume.letter.toLatin1(), qUtf8Printable(why));
            }
            continue;
        }
        // Letter 'D' gives the key "D:/". std::map keeps the keys in ascending order.
        drives[QString(volume.letter) + QStringLiteral(":/")] = DriveSpace {volume.bytesAvailable, volume.bytesTotal};
    }
    return drives;
}

std::optional<std::wstring> ReadRegistryString(HKEY root, const std::wstring& subKey, const std::wstring& valueName)
{
    if (subKey.empty())
        return std::nullopt;
    const D7XPlatform::RegistryStore store;
    const auto value =
        store.ReadValue(root, QString::fromStdWString(subKey), QString::fromStdWString(valueName));
    if (!value || value->type != D7XPlatform::RegistryValueType::String)
        return std::nullopt;
    std::wstring text = value->text;
    // Only one trailing NUL is dropped: "abc\0" gives "abc".
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

QString GetLocalIpv4()
{
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        const auto flags = networkInterface.flags();
        // Interfaces that are down, not running or loopback are skipped. The first usable address
        // in interface order wins.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (IsUsableIpv4(entry.ip()))
                return entry.ip().toString();
        }
    }
    const QString target = LocalIpv4ProbeTarget();
    // An empty target means the probe is switched off, so the answer stays empty.
    return target.isEmpty() ? QString() : ProbeLocalIpv4(target);
}

void SetLocalIpv4ProbeTarget(const QString& hostAndPort)
{
    QMutexLocker lock(&g_probeMutex);
    g_probeTarget = hostAndPort;
}

QString LocalIpv4ProbeTarget()
{
    // A set variable wins even when it is empty, which switches the probe off just as "none" does.
    if (qEnvironmentVariableIsSet("D7X_LOCAL_IPV4_PROBE")) {
        const QString configured = qEnvironmentVariable("D7X_LOCAL_IPV4_PROBE").trimmed();
        return configured == QLatin1String("none") ? QString() : configured;
    }
    QMutexLocker lock(&g_probeMutex);
    return g_probeTarget;
}

bool IsNewerVersion(QString current, QString candidate)
{
    QStringList currentParts = current.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QStringList candidateParts = candidate.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    while (currentParts.size() < 4)
        currentParts.append(QStringLiteral("0"));
    while (candidateParts.size() < 4)
        candidateParts.append(QStringLiteral("0"));
    for (int i = 0; i < 4; ++i) {
        const int currentNumber = currentParts[i].toInt(); // 0 when not a number
        const int candidateNumber = candidateParts[i].toInt();
        if (candidateNumber > currentNumber)
            return true;
        if (currentNumber > candidateNumber)
            return false;
    }
    // Equal versions are not newer.
    return false;
}

} // namespace D7XUtils
