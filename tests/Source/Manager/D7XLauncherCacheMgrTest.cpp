/*
 * Exercises the launcher cache manager singleton through its files: the sealed settings file, the
 * players (users cache) file, the plain app id lists, environment switching and the launch-mode
 * and pending-request state. The fixture points the application folder at a fresh temporary
 * install folder and isolates user data, so each `GetInstance` loads from files under that
 * folder's AppData. `Restart` stands for a new launcher start: it drops the singleton and builds
 * one that reads the disk again. The helpers read, write and unseal those files directly, so each
 * check sees what reached disk rather than what the store holds in memory. Some cases start helper
 * programs to write from two processes at once, and `FileSizeLimit` scopes make single writes
 * fail.
 */
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include "Platform/DataProtection.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/CacheConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XPlayerTokens.h"
#include "Source/Manager/D7XSettingsStream.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using D7XTest::IsolatedUserData;
using D7XTest::TempFolder;
using Store = D7XLauncherCacheMgr;
using Choice = D7XLauncherCacheMgr::EnvironmentChoice;
using SwitchResult = D7XLauncherCacheMgr::EnvironmentSwitchResult;

using D7XTest::FileSizeLimit;

// Every case gets its own install folder (AppData), data-protection key and
// registry store, and a store made afresh from the files.
class LauncherCacheMgrTest : public ::testing::Test
{
protected:
    // Runs before any test body, so the first `GetInstance` already sees the probe setting and the
    // overridden folder.
    void SetUp() override
    {
        // Only loopback traffic: the local address comes from the interfaces alone.
        qputenv("D7X_LOCAL_IPV4_PROBE", "none");
        // Every cache path is resolved from this folder, so this must come before any
        // `Store::GetInstance` call or the store would read and write outside the temporary
        // install.
        D7XUtils::OverrideApplicationFolder(m_install.path());
    }
    void TearDown() override
    {
        // The singleton is dropped first, while the override still holds, so the next case's
        // `GetInstance` builds a new instance against its own folder.
        Store::DestroyInstance();
        D7XUtils::OverrideApplicationFolder(QString());
    }

    // Any `Store*` taken before this call points at the destroyed instance, so callers reassign
    // their pointer from the return value.
    Store* Restart()
    {
        Store::DestroyInstance();
        return Store::GetInstance();
    }
    // Cache file names from `CacheConstants` are relative to this AppData folder.
    QString AppData(const QString& file) const { return m_install.path() + "/AppData/" + file; }
    // A missing file and an empty file both read as an empty array, so a "before" snapshot taken
    // when no file exists compares equal to an empty file.
    QByteArray ReadFile(const QString& file) const
    {
        QFile f(AppData(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // AppData does not exist before the first store is made, so it is created here to let a case
    // plant a file first; a failed open ends only this helper, not the calling test.
    void WriteFile(const QString& file, const QByteArray& bytes) const
    {
        QDir().mkpath(m_install.path() + "/AppData");
        QFile f(AppData(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Uses `EXPECT` rather than `ASSERT` so the caller goes on; on failure the result is empty and
    // the message names the file.
    QByteArray Unseal(const QString& file) const
    {
        QByteArray plain;
        EXPECT_TRUE(D7XUtils::UnprotectData(ReadFile(file), &plain)) << file.toStdString();
        return plain;
    }
    // Decodes the settings file the way the store writes it: unseal first, then deserialize the
    // map.
    QSettings::SettingsMap SettingsOnDisk() const
    {
        QSettings::SettingsMap map;
        EXPECT_TRUE(D7XSettingsStream::DeserializeSettingsMap(Unseal(CacheConstants::LauncherCacheFile), &map));
        return map;
    }
    // The reverse of `SettingsOnDisk`: it lets a case plant settings the store has never seen
    // before its first load.
    void WriteSettingsFile(const QSettings::SettingsMap& map) const
    {
        QByteArray sealed;
        ASSERT_TRUE(D7XUtils::ProtectData(D7XSettingsStream::SerializeSettingsMap(map), &sealed));
        WriteFile(CacheConstants::LauncherCacheFile, sealed);
    }

    // Per the class comment, this scope gives the case its own data-protection key and registry
    // store; `m_install` is destroyed before it.
    IsolatedUserData m_user;
    TempFolder m_install;
};

// Every secret carries the idp as a suffix, so a search of decrypted bytes can tell one player's
// secrets from another's; `saved == false` gives an uninitialised, unsaved token with time "0".
nsTagD7XLauncherCacheMgr::stTag_PlayerToken Player(const QString& idp, bool saved)
{
    nsTagD7XLauncherCacheMgr::stTag_PlayerToken token;
    token.IdpId = idp;
    token.IdpUserID = "user-" + idp;
    token.AccessToken = "ACCESS-JWT-" + idp;
    token.RefreshToken = "REFRESH-" + idp;
    token.ExclusiveAccessToken = "PROVIDER-TOKEN-" + idp;
    token.AuthServerAuthorizationCode = "AUTHCODE-" + idp;
    token.UtcMS = saved ? "1700000000000" : "0";
    token.isInitialized = saved;
    token.isSaved = saved;
    return token;
}

TEST_F(LauncherCacheMgrTest, FirstStartWritesDefaultsThatDecryptAndMirrorsReal)
{
    // Precondition: no AppData folder yet, so `GetInstance` must create it and write the defaults.
    ASSERT_FALSE(QFileInfo::exists(m_install.path() + "/AppData"));
    Store* store = Store::GetInstance();
    const QSettings::SettingsMap disk = SettingsOnDisk();

    EXPECT_EQ(disk.value("LauncherInformation/LauncherProductMode"), QVariant(QStringLiteral("REAL")));
    EXPECT_EQ(disk.value("LauncherInformation/ZarnProductMode"), QVariant(QStringLiteral("REAL")));
    EXPECT_EQ(disk.value("LauncherInformation/AppID"), QVariant(QStringLiteral("com.drevix.launcher.windows.direct")));
    EXPECT_EQ(disk.value("LauncherInformation/AppVersion"), QVariant(QStringLiteral("0.1.0.29")));
    EXPECT_EQ(disk.value("LauncherInformation/OpenGL"), QVariant(true));
    EXPECT_EQ(disk.value("LauncherGeneralSetup/DefaultDrive"), QVariant(QStringLiteral("C")));
    EXPECT_EQ(disk.value("LauncherGeneralSetup/RunOnStartup"), QVariant(true));
    EXPECT_EQ(disk.value("AutoLoginInformation/AutoLogin"), QVariant(false));
    // Only the lengths are fixed, since the device key and analytics id are generated for each
    // installation.
    EXPECT_EQ(disk.value("LauncherInformation/DeviceKey").toString().size(), 64);
    EXPECT_EQ(disk.value("LauncherInformation/AnalyticsId").toString().size(), 22);
    // Where the Play Games hand-off looks for it.
    EXPECT_EQ(D7XPlatform::RegistryStore().ReadString(HKEY_CURRENT_USER, "SOFTWARE\\Drevix\\D7XLauncher",
                                                      "D7XLauncher.Cache.LauncherProductMode"),
              QStringLiteral("REAL"));

    // The values in memory must match what was just written to disk.
    const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation info = store->GetLauncherInformation();
    EXPECT_EQ(info.DeviceKey, disk.value("LauncherInformation/DeviceKey").toString());
    EXPECT_FALSE(store->IsGpgMode());

    // A second start loads the file and keeps the installation's identity.
    const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation again = Restart()->GetLauncherInformation();
    EXPECT_EQ(again.DeviceKey, info.DeviceKey);
    EXPECT_EQ(again.AnalyticsId, info.AnalyticsId);
    EXPECT_TRUE(again.OpenGL);
}

TEST_F(LauncherCacheMgrTest, UnusableSettingsFileIsRecreatedWithNewDeviceKey)
{
    // The first start writes a valid file; its key is the reference that every recreated file must
    // differ from, and its bytes are reused for the other-user case.
    const QString firstKey = Store::GetInstance()->GetLauncherInformation().DeviceKey;
    const QByteArray validFile = ReadFile(CacheConstants::LauncherCacheFile);
    Store::DestroyInstance();

    QByteArray sealedGarbage;
    ASSERT_TRUE(D7XUtils::ProtectData("\x01\x02 not a data stream", &sealedGarbage));
    // A well-formed sealed stream whose product mode is empty; the store treats it as unusable, so
    // the "kept?" key must not survive the reload.
    QSettings::SettingsMap noMode{{"LauncherInformation/LauncherProductMode", QString()},
                                  {"LauncherInformation/DeviceKey", QStringLiteral("kept?")}};
    QByteArray sealedNoMode;
    ASSERT_TRUE(D7XUtils::ProtectData(D7XSettingsStream::SerializeSettingsMap(noMode), &sealedNoMode));

    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"garbage", QByteArray("plain old INI\n[LauncherInformation]\nLauncherProductMode=REAL\n")},
        {"empty file", QByteArray()},
        {"sealed, not a stream", sealedGarbage},
        {"empty product mode", sealedNoMode},
    };
    // For each kind of bad file the restart must generate a new 64-character key and write it
    // back, not keep the damaged contents.
    for (const auto& c : cases) {
        WriteFile(CacheConstants::LauncherCacheFile, c.bytes);
        const QString key = Restart()->GetLauncherInformation().DeviceKey;
        EXPECT_EQ(key.size(), 64) << c.what;
        EXPECT_NE(key, firstKey) << c.what;
        EXPECT_NE(key, QStringLiteral("kept?")) << c.what;
        EXPECT_EQ(SettingsOnDisk().value("LauncherInformation/DeviceKey").toString(), key) << c.what;
    }

    // Sealed under another user's key: unreadable here, so recreated as well.
    Store::DestroyInstance();
    {
        // Another user's data-protection key cannot unseal a file sealed under the first user's
        // key; the store is destroyed inside the scope so it does not outlive that user's key.
        IsolatedUserData otherUser;
        WriteFile(CacheConstants::LauncherCacheFile, validFile);
        const QString key = Restart()->GetLauncherInformation().DeviceKey;
        EXPECT_NE(key, firstKey);
        Store::DestroyInstance();
    }
}

TEST_F(LauncherCacheMgrTest, LoadFixesUpModesVersionAndMissingFlags)
{
    // No `OpenGL`, `RunOnStartup` or `InstallCompleteNotification` entries: the load must read the
    // missing flags as false, unlike the first-start defaults where `OpenGL` and `RunOnStartup`
    // are true.
    WriteSettingsFile({
        {"LauncherInformation/LauncherProductMode", QStringLiteral("DEV")},
        {"LauncherInformation/ZarnProductMode", QString()},
        {"LauncherInformation/AppVersion", QStringLiteral("0.0.0.1")},
        {"LauncherInformation/DeviceKey", QStringLiteral("device-key")},
        {"LauncherGeneralSetup/AppLanguage", QString()},
        {"LauncherGeneralSetup/DefaultDrive", QStringLiteral("D")},
    });
    Store* store = Store::GetInstance();
    const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation info = store->GetLauncherInformation();
    EXPECT_EQ(info.LauncherProductMode, QStringLiteral("DEV"));
    EXPECT_EQ(info.ZarnProductMode, QStringLiteral("TEST"));
    EXPECT_EQ(info.AppVersion, QStringLiteral("0.1.0.29"));
    EXPECT_EQ(info.DeviceKey, QStringLiteral("device-key"));
    EXPECT_FALSE(info.OpenGL);
    const nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup setup = store->GetGeneralSetup();
    // An empty language falls back to the system UI language, while the stored drive D is kept as
    // is.
    EXPECT_EQ(setup.AppLanguage, D7XUtils::GetSystemUiLanguage());
    EXPECT_EQ(setup.DefaultDrive, QStringLiteral("D"));
    EXPECT_FALSE(setup.RunOnStartup);
    EXPECT_FALSE(setup.InstallCompleteNotification);

    // The launcher group is written back with the fixed values; the mirror follows.
    const QSettings::SettingsMap disk = SettingsOnDisk();
    EXPECT_EQ(disk.value("LauncherInformation/ZarnProductMode"), QVariant(QStringLiteral("TEST")));
    EXPECT_EQ(disk.value("LauncherInformation/AppVersion"), QVariant(QStringLiteral("0.1.0.29")));
    // The static reader shows the registry mirror now holds the fixed-up DEV mode.
    EXPECT_EQ(Store::ReadMirroredLauncherProductMode(), QStringLiteral("DEV"));
}

TEST_F(LauncherCacheMgrTest, AutoLoginIsPersistedOnlyWhenAskedAndNeverWithTokens)
{
    Store* store = Store::GetInstance();
    nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation login;
    login.PlayerID = "1001";
    login.IdpID = "google";
    login.AccessToken = "ACCESS-JWT";
    login.RefreshToken = "REFRESH";
    login.ExclusiveAccessToken = "PROVIDER";
    login.AuthServerAuthorizationCode = "AUTHCODE";
    login.AutoLogin = true;

    // The second argument is false, so the login stays in memory only; the two unrelated writes
    // that follow rewrite the settings file and still must not persist it.
    ASSERT_TRUE(store->SetAutoLoginInformation(login, false));
    EXPECT_EQ(store->GetAutoLoginInformation(), login);
    ASSERT_TRUE(store->SetGeneralSetup(store->GetGeneralSetup()));
    ASSERT_TRUE(store->SetLauncherInformation(store->GetLauncherInformation()));
    // After the restart the login equals a default-constructed value, so nothing of it reached
    // disk.
    EXPECT_EQ(Restart()->GetAutoLoginInformation(), nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation{});

    // With `true` the login is persisted, but the unsealed file must hold no access token; after a
    // restart only the id, the authorization code and the flag come back.
    ASSERT_TRUE(Store::GetInstance()->SetAutoLoginInformation(login, true));
    const QByteArray plain = Unseal(CacheConstants::LauncherCacheFile);
    EXPECT_FALSE(plain.contains(QStringLiteral("ACCESS-JWT").toUtf8()));
    const nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation loaded = Restart()->GetAutoLoginInformation();
    EXPECT_EQ(loaded.PlayerID, QStringLiteral("1001"));
    EXPECT_EQ(loaded.AuthServerAuthorizationCode, QStringLiteral("AUTHCODE"));
    EXPECT_TRUE(loaded.AutoLogin);
    EXPECT_TRUE(loaded.AccessToken.isEmpty());
    EXPECT_TRUE(loaded.RefreshToken.isEmpty());
    EXPECT_TRUE(loaded.ExclusiveAccessToken.isEmpty());
}

TEST_F(LauncherCacheMgrTest, FailedSettingsWriteKeepsFileAndReportsFailure)
{
    Store* store = Store::GetInstance();
    const QByteArray before = ReadFile(CacheConstants::LauncherCacheFile);
    nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup setup = store->GetGeneralSetup();
    setup.DefaultDrive = "E";
    {
        // While this limit is alive the sealed file cannot be written in full, so the set must
        // report failure.
        FileSizeLimit limit(64);
        EXPECT_FALSE(store->SetGeneralSetup(setup));
    }
    // The failed write must leave the earlier file byte for byte.
    EXPECT_EQ(ReadFile(CacheConstants::LauncherCacheFile), before);
    // The next change is judged on its own.
    EXPECT_TRUE(store->SetGeneralSetup(setup));
    EXPECT_EQ(Restart()->GetGeneralSetup().DefaultDrive, QStringLiteral("E"));
}

// A key that cannot be used (here: open to others) is no damaged settings file:
// the file stays byte for byte, the session runs on defaults, the log says why,
// and once the key is mended the player's settings are back.
TEST_F(LauncherCacheMgrTest, RefusedKeyLeavesTheSettingsFileUntouched)
{
    Store* store = Store::GetInstance();
    nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup setup = store->GetGeneralSetup();
    setup.DefaultDrive = "E";
    ASSERT_TRUE(store->SetGeneralSetup(setup));
    Store::DestroyInstance();
    const QByteArray before = ReadFile(CacheConstants::LauncherCacheFile);
    // The key file path is encoded for `chmod`; mode 0644 makes the key readable by others, and
    // the store refuses such a key.
    const QByteArray key = QFile::encodeName(D7XPlatform::DataProtection::DefaultKeyFilePath());
    ASSERT_EQ(::chmod(key.constData(), 0644), 0);
    D7XTest::TempFolder logFolder;
    // The log is sent to a temporary file so the refusal message can be checked, and the old path
    // is restored before that file is read.
    const std::string savedLog = D7XFileLog::GetInstance()->LogFilePath();
    const QString log = logFolder.filePath("events.txt");
    D7XFileLog::GetInstance()->SetLogFilePath(log.toStdString());

    Store* refused = Restart();
    // C is the default drive, so the session runs on defaults instead of the stored E.
    EXPECT_EQ(refused->GetGeneralSetup().DefaultDrive, QStringLiteral("C"));
    setup.DefaultDrive = "F";
    // The write is refused under this key, yet the new value is held in memory.
    EXPECT_FALSE(refused->SetGeneralSetup(setup));
    EXPECT_EQ(refused->GetGeneralSetup().DefaultDrive, QStringLiteral("F")); // for this session
    Store::DestroyInstance();
    D7XFileLog::GetInstance()->SetLogFilePath(savedLog);
    // The refused session must leave the settings file exactly as it was before.
    EXPECT_EQ(ReadFile(CacheConstants::LauncherCacheFile), before);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    EXPECT_TRUE(logged.contains(key)) << logged.toStdString();
    EXPECT_TRUE(logged.contains("open to other users")) << logged.toStdString();

    // Once mode 0600 is back, the next start unseals the untouched file and the stored drive E
    // returns.
    ASSERT_EQ(::chmod(key.constData(), 0600), 0);
    EXPECT_EQ(Restart()->GetGeneralSetup().DefaultDrive, QStringLiteral("E"));
}

// Two launcher processes writing at once (each its own field and its own
// players, many times over) lose nothing of each other's.
TEST_F(LauncherCacheMgrTest, TwoProcessesWritingAtOnceKeepBothChanges)
{
    // Saving an empty map first creates the players file, so both writers start from an existing
    // file.
    ASSERT_TRUE(Store::GetInstance()->SetJwtTokens({}));
    Store::DestroyInstance();
    constexpr int kCount = 25;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* tag : {"a", "b"}) {
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        D7XTest::EndWithTestProgram(*writer);
        // Judging by the checks below, writer "a" sets `AppLanguage` to a1..a25 and adds players
        // a-1..a-25, while writer "b" does the same with `DefaultDrive` and b-ids.
        writer->start(D7XTest::TestProgramDir() + "/LauncherCacheWriterHelper",
                      {m_install.path(), QString::fromLatin1(tag), QString::number(kCount)});
        writers.push_back(std::move(writer));
    }
    for (const auto& writer : writers) {
        // Each writer gets up to 120000 ms to finish.
        ASSERT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0);
    }

    Store* store = Restart();
    // The last write of each process wins its own field: with `kCount` 25 the values are "a25" and
    // "b25".
    EXPECT_EQ(store->GetGeneralSetup().AppLanguage, QStringLiteral("a%1").arg(kCount));
    EXPECT_EQ(store->GetGeneralSetup().DefaultDrive, QStringLiteral("b%1").arg(kCount));
    const PlayerTokenMap players = store->GetJwtTokens();
    // 2 × 25 = 50 players, so neither process dropped the other's players.
    EXPECT_EQ(players.size(), 2 * kCount);
    for (int i = 1; i <= kCount; ++i) {
        EXPECT_TRUE(players.contains(QStringLiteral("a-%1").arg(i))) << i;
        EXPECT_TRUE(players.contains(QStringLiteral("b-%1").arg(i))) << i;
    }
}

// Two launcher processes on their first start, both having found no players
// file, save one player each: the second takes up the file the first made
// (it is no damaged file to set aside) and both players stay.
TEST_F(LauncherCacheMgrTest, TwoFirstStartsAtOnceKeepBothPlayers)
{
    // Precondition: no players file, so both helpers begin as a first start.
    ASSERT_FALSE(QFileInfo::exists(AppData(CacheConstants::UsersCacheFile)));
    const QStringList playerIds = {QStringLiteral("11"), QStringLiteral("22")};
    std::vector<std::unique_ptr<QProcess>> starts;
    for (const QString& playerId : playerIds) {
        auto start = std::make_unique<QProcess>();
        start->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        D7XTest::EndWithTestProgram(*start);
        start->start(D7XTest::TestProgramDir() + "/PlayersFirstStartHelper", {m_install.path(), playerId});
        starts.push_back(std::move(start));
    }
    // Both have read before either saves.
    for (const auto& start : starts) {
        // Output can arrive in pieces, so it is gathered until the "loaded" line appears, failing
        // if a minute passes with nothing new.
        QByteArray said;
        while (!said.contains("loaded\n")) {
            ASSERT_TRUE(start->waitForReadyRead(60000)) << said.toStdString();
            said += start->readAllStandardOutput();
        }
    }
    for (const auto& start : starts) {
        // The "save" line releases each helper to save; closing the channel ends its input.
        start->write("save\n");
        start->closeWriteChannel();
    }
    for (const auto& start : starts) {
        ASSERT_TRUE(start->waitForFinished(60000));
        EXPECT_EQ(start->exitCode(), 0);
    }

    const PlayerTokenMap players = Restart()->GetJwtTokens();
    // Exactly the two ids remain; the second saver merged into the file the first one made.
    EXPECT_EQ(players.keys(), playerIds);
    EXPECT_FALSE(Store::GetInstance()->IsLastTokenLoadFailed());
    // No backup means the second saver did not treat the new file as damaged.
    EXPECT_FALSE(QFileInfo::exists(AppData("UsersCache.bak")));
}

TEST_F(LauncherCacheMgrTest, PlayersRoundTripWithoutPlatformTokensOnDisk)
{
    Store* store = Store::GetInstance();
    EXPECT_FALSE(store->IsLastTokenLoadFailed()); // no file yet: a first start, not a failed load
    PlayerTokenMap players{{"99", Player("google", true)}, {"100", Player("apple", true)}};
    ASSERT_TRUE(store->SetJwtTokens(players));

    const QByteArray plain = Unseal(CacheConstants::UsersCacheFile);
    EXPECT_FALSE(plain.contains("ACCESS-JWT"));
    EXPECT_FALSE(plain.contains("REFRESH-"));
    // The decrypted players file is an array, indented four spaces per level.
    EXPECT_TRUE(plain.startsWith("[\n    {\n"));
    // Ids are compared as text: '1' sorts before '9', so "100" is written before "99" even though
    // it is the larger number.
    EXPECT_LT(plain.indexOf("\"100\""), plain.indexOf("\"99\"")); // text order of the ids

    store = Restart();
    EXPECT_FALSE(store->IsLastTokenLoadFailed());
    const PlayerTokenMap loaded = store->GetJwtTokens();
    ASSERT_EQ(loaded.size(), 2);
    for (const QString& id : {QStringLiteral("99"), QStringLiteral("100")}) {
        // On reload, access and refresh tokens are gone, while the provider token and
        // authorization code come back unchanged.
        nsTagD7XLauncherCacheMgr::stTag_PlayerToken expected = players.value(id);
        expected.AccessToken.clear();
        expected.RefreshToken.clear();
        EXPECT_EQ(loaded.value(id), expected) << id.toStdString();
    }

    // Forgetting the last player reaches the disk.
    ASSERT_TRUE(store->SetJwtTokens({}));
    store = Restart();
    EXPECT_TRUE(store->GetJwtTokens().isEmpty());
    EXPECT_FALSE(store->IsLastTokenLoadFailed());
    EXPECT_FALSE(QFileInfo::exists(AppData("UsersCache.bak")));
}

TEST_F(LauncherCacheMgrTest, PlayersNotKeptLeaveNoSecretsOnDisk)
{
    Store* store = Store::GetInstance();
    nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation login;
    login.PlayerID = "3";
    login.AutoLogin = true;
    ASSERT_TRUE(store->SetAutoLoginInformation(login, true));
    // Player 2 is unsaved and not the auto-login player, so its secrets stay off disk; player 3 is
    // also unsaved, but as the auto-login player its authorization code is written.
    PlayerTokenMap players{{"1", Player("kept", true)}, {"2", Player("forgotten", false)}, {"3", Player("auto", false)}};
    ASSERT_TRUE(store->SetJwtTokens(players));

    const QByteArray plain = Unseal(CacheConstants::UsersCacheFile);
    EXPECT_TRUE(plain.contains("AUTHCODE-kept"));
    EXPECT_TRUE(plain.contains("PROVIDER-TOKEN-kept"));
    EXPECT_FALSE(plain.contains("AUTHCODE-forgotten"));
    EXPECT_FALSE(plain.contains("PROVIDER-TOKEN-forgotten"));
    EXPECT_TRUE(plain.contains("AUTHCODE-auto")); // the next start signs this player in
    // The running session still has them for the sign-out.
    EXPECT_EQ(store->GetJwtTokens().value("2").AuthServerAuthorizationCode, QStringLiteral("AUTHCODE-forgotten"));
}

TEST_F(LauncherCacheMgrTest, UnusableUsersCacheIsKeptAsBackup)
{
    const QByteArray garbage("not sealed at all");
    // Bytes that were never sealed make the load fail: the flag is set and no players are loaded.
    WriteFile(CacheConstants::UsersCacheFile, garbage);
    Store* store = Store::GetInstance();
    EXPECT_TRUE(store->IsLastTokenLoadFailed());
    EXPECT_TRUE(store->GetJwtTokens().isEmpty());

    // The next save moves the unreadable file to UsersCache.bak before writing, then clears the
    // failure flag.
    ASSERT_TRUE(store->SetJwtTokens({{"7", Player("google", true)}}));
    EXPECT_EQ(ReadFile("UsersCache.bak"), garbage);
    EXPECT_FALSE(store->IsLastTokenLoadFailed());
    EXPECT_EQ(Restart()->GetJwtTokens().size(), 1);

    // An array without objects counts as unusable too. A second unreadable
    // file never replaces the first backup: it is kept beside it.
    QByteArray sealedNumbers;
    // Sealed and valid JSON, but its array holds no objects, so the load still fails.
    ASSERT_TRUE(D7XUtils::ProtectData("[1, 2, \"three\"]", &sealedNumbers));
    WriteFile(CacheConstants::UsersCacheFile, sealedNumbers);
    EXPECT_TRUE(Restart()->IsLastTokenLoadFailed());
    ASSERT_TRUE(Store::GetInstance()->SetJwtTokens({{"8", Player("apple", true)}}));
    EXPECT_EQ(ReadFile("UsersCache.bak"), garbage);
    // A second, different unreadable file goes to the next numbered backup, while the first stays.
    EXPECT_EQ(ReadFile("UsersCache.bak.2"), sealedNumbers);

    // The same unreadable bytes again are not kept twice.
    WriteFile(CacheConstants::UsersCacheFile, sealedNumbers);
    // These bytes already sit in UsersCache.bak.2, so the save makes no further backup.
    ASSERT_TRUE(Restart()->SetJwtTokens({{"9", Player("x", true)}}));
    EXPECT_EQ(ReadFile("UsersCache.bak"), garbage);
    EXPECT_FALSE(QFileInfo::exists(AppData("UsersCache.bak.3")));
}

// Two starts in a row whose data-protection key cannot open the file (the key
// was replaced, then replaced again): the players of the first file are still
// in the first backup.
TEST_F(LauncherCacheMgrTest, TwoUnreadableLoadsKeepTheFirstBackup)
{
    ASSERT_TRUE(Store::GetInstance()->SetJwtTokens({{"1", Player("first", true)}}));
    const QByteArray firstFile = ReadFile(CacheConstants::UsersCacheFile);
    const QString key = D7XPlatform::DataProtection::DefaultKeyFilePath();
    for (const char* player : {"2", "3"}) {
        // Removing the key makes the next start create a new one, so the previous file can no
        // longer be unsealed.
        ASSERT_TRUE(QFile::remove(key)) << key.toStdString(); // a new key is made at the next use
        Store* store = Restart();
        ASSERT_TRUE(store->IsLastTokenLoadFailed());
        ASSERT_TRUE(store->SetJwtTokens({{player, Player("later", true)}}));
    }
    // The first loop's file, sealed under the original key, is in UsersCache.bak; the second
    // loop's file, sealed under the replacement key, is in UsersCache.bak.2.
    EXPECT_EQ(ReadFile("UsersCache.bak"), firstFile);
    EXPECT_TRUE(QFileInfo::exists(AppData("UsersCache.bak.2")));
}

TEST_F(LauncherCacheMgrTest, FailedTokenWriteKeepsOldFileAndReportsFailure)
{
    Store* store = Store::GetInstance();
    ASSERT_TRUE(store->SetJwtTokens({{"1", Player("google", true)}}));
    const QByteArray before = ReadFile(CacheConstants::UsersCacheFile);
    PlayerTokenMap many;
    for (int i = 0; i < 50; ++i)
        many.insert(QString::number(i), Player("idp" + QString::number(i), true));
    {
        // The limit lets the old file size plus 16 bytes through, which is far too little for 50
        // players, so the save fails.
        FileSizeLimit limit(before.size() + 16);
        EXPECT_FALSE(store->SetJwtTokens(many));
    }
    EXPECT_EQ(ReadFile(CacheConstants::UsersCacheFile), before);
    EXPECT_EQ(store->GetJwtTokens().size(), 50); // memory holds the new map all the same
}

TEST_F(LauncherCacheMgrTest, AppIdListsRoundTripAndSkipWhatIsNotText)
{
    Store* store = Store::GetInstance();
    EXPECT_TRUE(store->GetAutoUpdateAppIds().isEmpty());
    ASSERT_TRUE(store->SetAutoUpdateAppIds({"game.a", "game.b"}));
    ASSERT_TRUE(store->SetPreRegistrationAppIds({"pre.x"}));
    // App id lists are written as plain JSON, not sealed, with CRLF line ends and a four-space
    // indent.
    EXPECT_EQ(ReadFile(CacheConstants::AutoUpdateAppIdCacheFile), QByteArray("[\r\n    \"game.a\",\r\n    \"game.b\"\r\n]\r\n"));
    store = Restart();
    EXPECT_EQ(store->GetAutoUpdateAppIds(), (QStringList{"game.a", "game.b"}));
    EXPECT_EQ(store->GetPreRegistrationAppIds(), QStringList{"pre.x"});

    // Entries that are not strings are skipped on load; an object instead of an array gives an
    // empty list, and the load reports false.
    WriteFile(CacheConstants::AutoUpdateAppIdCacheFile, "[\"a\", 1, \"b\", null]");
    WriteFile(CacheConstants::PreRegistrationAppIdCacheFile, "{\"a\": \"b\"}");
    store = Restart();
    EXPECT_EQ(store->GetAutoUpdateAppIds(), (QStringList{"a", "b"}));
    EXPECT_TRUE(store->GetPreRegistrationAppIds().isEmpty());
    EXPECT_FALSE(store->LoadPreRegistrationAppIds());

    const QByteArray before = ReadFile(CacheConstants::AutoUpdateAppIdCacheFile);
    {
        // A 4-byte limit makes the longer list fail to write.
        FileSizeLimit limit(4);
        EXPECT_FALSE(store->SetAutoUpdateAppIds({"a-much-longer-list-than-before", "and-more"}));
    }
    EXPECT_EQ(ReadFile(CacheConstants::AutoUpdateAppIdCacheFile), before);
    // Unlike the players map, the app id list in memory keeps the old two entries after a failed
    // write.
    EXPECT_EQ(store->GetAutoUpdateAppIds().size(), 2);
}

TEST_F(LauncherCacheMgrTest, EnvironmentSwitchAsksStoresAndMirrors)
{
    Store* store = Store::GetInstance();
    const QList<Choice>& choices = Store::EnvironmentChoices();
    // Each title is the launcher mode, a tab, then the Zarn mode in parentheses.
    ASSERT_EQ(choices.size(), 4);
    QStringList titles;
    for (const Choice& choice : choices)
        titles.append(Store::EnvironmentTitle(choice));
    EXPECT_EQ(titles, (QStringList{"DEV\t(Zarn:SANDBOX)", "TEST\t(Zarn:SANDBOX)", "SANDBOX\t(Zarn:REAL)",
                                   "REAL\t(Zarn:REAL)"}));
    // On a fresh install only the REAL choice is current.
    for (const Choice& choice : choices)
        EXPECT_EQ(store->IsCurrentEnvironment(choice), choice.launcherMode == "REAL");

    int asked = 0;
    int changed = 0;
    // The lambdas count how often the user is asked; the answer decides the switch.
    const auto no = [&asked](const QString&) { ++asked; return false; };
    const auto yes = [&asked](const QString&) { ++asked; return true; };
    const auto onChanged = [&changed] { ++changed; };

    // The current environment returns `AlreadyCurrent` without asking, so after the declined
    // switch `asked` is 1 and nothing changed.
    EXPECT_EQ(store->SwitchEnvironment(choices[3], yes, onChanged), SwitchResult::AlreadyCurrent);
    EXPECT_EQ(store->SwitchEnvironment(choices[0], no, onChanged), SwitchResult::Declined);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(store->GetLauncherInformation().LauncherProductMode, QStringLiteral("REAL"));

    // After a confirmed switch the callback runs once, the mirror shows DEV, and a restart reads
    // DEV with Zarn SANDBOX from disk.
    EXPECT_EQ(store->SwitchEnvironment(choices[0], yes, onChanged), SwitchResult::Switched);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Store::ReadMirroredLauncherProductMode(), QStringLiteral("DEV"));
    const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation info = Restart()->GetLauncherInformation();
    EXPECT_EQ(info.LauncherProductMode, QStringLiteral("DEV"));
    EXPECT_EQ(info.ZarnProductMode, QStringLiteral("SANDBOX"));

    // An empty callback is not called.
    EXPECT_EQ(Store::GetInstance()->SwitchEnvironment(choices[1], yes, {}), SwitchResult::Switched);
}

TEST_F(LauncherCacheMgrTest, LaunchModeAndPendingRequest)
{
    Store* store = Store::GetInstance();
    QSignalSpy spy(store, &Store::sig_TitleIconChanged);
    // The signal fires on both calls; its argument is true only for lowercase "gpg", and after
    // "GPG" the store is not in gpg mode.
    store->SetLauncherMode("gpg");
    store->SetLauncherMode("GPG");
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
    EXPECT_FALSE(store->IsGpgMode());

    // With an app id but an empty command the request is not ready: it returns false and leaves
    // both outputs unchanged.
    QString command = "untouched";
    QString appId = "untouched";
    store->m_schemeAppId = "game.a";
    EXPECT_FALSE(store->GetSchemeCommand(command, appId));
    EXPECT_EQ(command, QStringLiteral("untouched"));
    store->m_schemeCommand = "Open";
    ASSERT_TRUE(store->GetSchemeCommand(command, appId));
    EXPECT_EQ(command, QStringLiteral("Open"));
    EXPECT_EQ(appId, QStringLiteral("game.a"));
    EXPECT_EQ(store->m_schemeAppId, QStringLiteral("game.a")); // still pending

    // The logged-in flag lives in memory only, so a restart reads false.
    store->m_isLogin = true;
    EXPECT_TRUE(store->IsLoggedIn());
    EXPECT_FALSE(Restart()->IsLoggedIn());
}

} // namespace
