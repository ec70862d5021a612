/*
 * Tests machine-level helpers: four-part version comparison, reading string values from a registry
 * store, turning a volume list into installable drive letters, device key generation, and finding
 * a local IPv4 address by opening a TCP connection to a probe target. The registry test works
 * inside isolated user data so its writes stay in a per-test store. The drive test passes its
 * volume description through an environment variable only for the duration of one call. The probe
 * target can come from a default, a setter or an environment variable.
 */
#include "Source/D7XUtilsMachine.h"

#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

TEST(D7XUtilsVersion, IsNewerVersionComparesFourNumbers)
{
    const struct
    {
        const char* current;
        const char* candidate;
        bool newer;
    } cases[] = {
        {"0.1.0.29", "0.1.0.30", true},  {"0.1.0.29", "0.1.0.29", false}, {"0.1.0.29", "0.1.1", true},
        {"0.1.0.29", "0.1.0.29.5", false}, {"0.1.0.29", "a.b", false},    {"0.9.9.9", "1.0", true},
        {"0.1.0.29", "0.1.0.28", false}, {"1.2", "1.2.0.0", false},       {"1..2", "1.2.0.1", true},
        {"0.1.0.29", "", false},         {"", "0.0.0.1", true},            {"0.10.0.0", "0.9.0.0", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.current) + " vs " + entry.candidate);
        EXPECT_EQ(D7XUtils::IsNewerVersion(QString::fromLatin1(entry.current), QString::fromLatin1(entry.candidate)),
                  entry.newer);
    }
}

TEST(D7XUtilsRegistry, ReadRegistryStringTakesOnlyStringValues)
{
    D7XTest::IsolatedUserData userData;
    D7XPlatform::RegistryStore store;
    // The value is written under this spelling but read below in other letter case and with a
    // trailing backslash. The lookup is therefore expected to ignore case and accept a trailing
    // separator.
    const QString key = QStringLiteral("SOFTWARE\\Drevix\\D7XLauncher");
    using Type = D7XPlatform::RegistryValueType;
    const struct
    {
        const wchar_t* name;
        D7XPlatform::RegistryValue value;
        std::optional<std::wstring> expected;
    } cases[] = {
        {L"Plain", {Type::String, std::wstring(L"--cmd=Open\0", 11), 0}, L"--cmd=Open"},
        {L"Empty", {Type::String, std::wstring(L"\0", 1), 0}, L""},
        {L"NoTerminator", {Type::String, L"abc", 0}, L"abc"},
        {L"TwoNuls", {Type::String, std::wstring(L"abc\0\0", 5), 0}, std::wstring(L"abc\0", 4)},
        {L"Expand", {Type::ExpandString, std::wstring(L"%TEMP%\0", 7), 0}, std::nullopt},
        {L"Number", {Type::Dword, L"", 7}, std::nullopt},
    };
    // All values are written before any is read, so each read sees the full key.
    for (const auto& entry : cases)
        ASSERT_TRUE(store.WriteValue(HKEY_CURRENT_USER, key, QString::fromWCharArray(entry.name), entry.value));
    for (const auto& entry : cases) {
        SCOPED_TRACE(QString::fromWCharArray(entry.name).toStdString());
        EXPECT_EQ(D7XUtils::ReadRegistryString(HKEY_CURRENT_USER, L"Software\\DREVIX\\D7XLauncher\\", entry.name),
                  entry.expected);
    }
    // An empty key path, the other hive, a missing value name and a path climbing with ".." each
    // give no value.
    EXPECT_FALSE(D7XUtils::ReadRegistryString(HKEY_CURRENT_USER, L"", L"Plain"));
    EXPECT_FALSE(D7XUtils::ReadRegistryString(HKEY_LOCAL_MACHINE, key.toStdWString(), L"Plain"));
    EXPECT_FALSE(D7XUtils::ReadRegistryString(HKEY_CURRENT_USER, key.toStdWString(), L"Missing"));
    EXPECT_FALSE(D7XUtils::ReadRegistryString(HKEY_CURRENT_USER, L"SOFTWARE\\..\\Drevix", L"Plain"));
}

TEST(D7XUtilsDrives, InstallableDrivesComeFromTheVolumeModel)
{
    D7XTest::TempFolder root;
    // Each volume is "path,options", and volumes are joined by ";".
    const QString volumes = QStringList {
        root.makeFolder(QStringLiteral("c")) + QStringLiteral(",home,avail=10,total=100"),
        root.makeFolder(QStringLiteral("fat")) + QStringLiteral(",fs=vfat"),
        root.makeFolder(QStringLiteral("exfat")) + QStringLiteral(",fs=exfat,avail=2000,total=4000"),
        root.makeFolder(QStringLiteral("stick")) + QStringLiteral(",fs=ntfs,removable"),
        root.makeFolder(QStringLiteral("bind")) + QStringLiteral(",device=d2,avail=5,total=6"),
        root.makeFolder(QStringLiteral("bound")) + QStringLiteral(",device=d2,avail=5,total=6"),
    }.join(QLatin1Char(';'));
    // The variable is set only around the one call and unset straight after, so no later test
    // picks it up.
    qputenv("D7X_FAKE_VOLUMES", volumes.toUtf8());
    const D7XUtils::DriveSpaceMap drives = D7XUtils::GetInstallableDrives();
    qunsetenv("D7X_FAKE_VOLUMES");

    // Six volumes give three drives: the home volume becomes C:/, the two volumes on device d2
    // count once as D:/, and the exFAT one becomes E:/. The vfat and removable volumes are left
    // out.
    ASSERT_EQ(drives.size(), 3u);
    // The map is ordered by key, so iteration runs C, D, E.
    auto it = drives.begin();
    EXPECT_EQ(it->first, QStringLiteral("C:/"));
    EXPECT_EQ(it->second.bytesAvailable, 10);
    EXPECT_EQ(it->second.bytesTotal, 100);
    ++it;
    EXPECT_EQ(it->first, QStringLiteral("D:/"));
    EXPECT_EQ(it->second.bytesTotal, 6);
    ++it;
    EXPECT_EQ(it->first, QStringLiteral("E:/"));
    EXPECT_EQ(it->second.bytesAvailable, 2000);
}

TEST(D7XUtilsMachineQueries, DeviceKeysAreNewEveryTime)
{
    // Static, so the pattern is compiled once. A key must be exactly 64 lowercase hex characters.
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    const QString first = D7XUtils::MakeDeviceKey();
    const QString second = D7XUtils::MakeDeviceKey();
    EXPECT_TRUE(hex64.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    // Asking for a property that does not exist gives an empty string, not a failure.
    EXPECT_EQ(D7XUtils::QueryWmi(QStringLiteral("Win32_Processor"), QStringLiteral("NoSuchProperty")), QString());
}

TEST(D7XUtilsLocalIpv4, TheProbeTakesTheLocalEndOfALoopbackConnection)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the test never collides with a running service.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    // The probe connects to the target and reports the local end of that connection, which for
    // loopback is 127.0.0.1.
    EXPECT_EQ(D7XUtils::ProbeLocalIpv4(target), QStringLiteral("127.0.0.1"));

    server.close();
    // After close the connection is refused, and the probe gives an empty string instead of an
    // address.
    EXPECT_EQ(D7XUtils::ProbeLocalIpv4(target), QString()); // refused
    // Each bad target gives an empty string: no target, no port, port 0, a host name instead of an
    // IPv4 literal, an IPv6 literal, and a port above 65535.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:0", "localhost:53", "[::1]:53", "127.0.0.1:99999"})
        EXPECT_EQ(D7XUtils::ProbeLocalIpv4(QString::fromLatin1(bad)), QString()) << bad;
}

TEST(D7XUtilsLocalIpv4, TheProbeTargetIsASetting)
{
    // With the variable unset, the default target applies.
    qunsetenv("D7X_LOCAL_IPV4_PROBE");
    EXPECT_EQ(D7XUtils::LocalIpv4ProbeTarget(), QString::fromLatin1(D7XUtils::kDefaultLocalIpv4ProbeTarget));
    D7XUtils::SetLocalIpv4ProbeTarget(QStringLiteral("127.0.0.1:9"));
    EXPECT_EQ(D7XUtils::LocalIpv4ProbeTarget(), QStringLiteral("127.0.0.1:9"));
    // The variable set to "none" wins over the value just set by the setter and turns probing off.
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    EXPECT_EQ(D7XUtils::LocalIpv4ProbeTarget(), QString());

    // Whatever the machine has, the answer is a usable IPv4 address or nothing.
    const QString address = D7XUtils::GetLocalIpv4();
    // The result depends on the machine, so it is checked only when present: it must parse as
    // IPv4, must not be link-local (169.254.*) and must not be loopback.
    if (!address.isEmpty()) {
        const QHostAddress parsed(address);
        EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_FALSE(address.startsWith(QLatin1String("169.254.")));
        EXPECT_FALSE(parsed.isLoopback());
    }
}

} // namespace
