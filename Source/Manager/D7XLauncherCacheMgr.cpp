#include "Source/Manager/D7XLauncherCacheMgr.h"

#include "Platform/AtomicFile.h"
#include "Platform/RegistrySettings.h"
#include "Source/Constants/CacheConstants.h"
#include "Source/Constants/D7XVersion.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XPlayerTokens.h"
#include "Source/Manager/D7XSettingsStream.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMutexLocker>
#include <QUuid>
#include <QtEndian>

using namespace CacheConstants;

namespace {

D7XLauncherCacheMgr* g_instance = nullptr;

QString GroupKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

// 16 bytes of a new UUID as the structure lies in memory on Windows (the three
// leading fields little-endian), URL-safe Base64 without padding: 22 characters.
QString MakeAnalyticsId()
{
    const QUuid uuid = QUuid::createUuid();
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(uuid.data1, bytes.data());
    qToLittleEndian<quint16>(uuid.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(uuid.data3, bytes.data() + 6);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<char>(uuid.data4[i]);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SystemLanguageCode()
{
    return QLocale::system().name().section(QLatin1Char('_'), 0, 0);
}

// The app-id list files: an indented JSON array of strings with CR LF line ends.
bool WriteAppIdList(const QString& fileName, const QStringList& appIds)
{
    const QString path = D7XUtils::GetAppDataPath() + QLatin1Char('/') + fileName;
    QByteArray text = QJsonDocument(QJsonArray::fromStringList(appIds)).toJson(QJsonDocument::Indented);
    text.replace("\n", "\r\n");
    QString error;
    if (!D7XPlatform::AtomicFile::WriteAll(path, text, &error)) {
        qWarning().noquote() << QStringLiteral("[D7XLauncherCacheMgr] Failed to open %1 file for writing:").arg(fileName)
                             << QDebug::toString(path) << error;
        return false;
    }
    return true;
}

bool ReadAppIdList(const QString& fileName, const QString& parseFailureText, QStringList* appIds)
{
    appIds->clear();
    const QString path = D7XUtils::GetAppDataPath() + QLatin1Char('/') + fileName;
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("[D7XLauncherCacheMgr] %1 file does not exist:").arg(fileName)
                             << QDebug::toString(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << QStringLiteral("[D7XLauncherCacheMgr] Failed to open %1 file:").arg(fileName)
                             << QDebug::toString(path);
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning().noquote() << parseFailureText << QDebug::toString(error.errorString());
        return false;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        if (element.isString())
            appIds->append(element.toString());
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Life

D7XLauncherCacheMgr* D7XLauncherCacheMgr::GetInstance()
{
    // Start-up makes the store on the GUI thread before any other thread exists;
    // the lock only keeps a late first caller on another thread from making a second.
    static QBasicMutex creation;
    QMutexLocker lock(&creation);
    if (!g_instance) {
        g_instance = new D7XLauncherCacheMgr();
        g_instance->Initialize();
    }
    return g_instance;
}

void D7XLauncherCacheMgr::DestroyInstance()
{
    delete g_instance;
}

D7XLauncherCacheMgr::D7XLauncherCacheMgr() = default;

D7XLauncherCacheMgr::~D7XLauncherCacheMgr()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QSettings::Format D7XLauncherCacheMgr::SettingsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QString(), &D7XLauncherCacheMgr::ReadSettings, &D7XLauncherCacheMgr::WriteSettings,
                                  Qt::CaseSensitive);
    return format;
}

QString D7XLauncherCacheMgr::LauncherCachePath()
{
    return D7XUtils::GetAppDataPath() + QLatin1Char('/') + LauncherCacheFile;
}

QString D7XLauncherCacheMgr::UsersCachePath()
{
    return D7XUtils::GetAppDataPath() + QLatin1Char('/') + UsersCacheFile;
}

bool D7XLauncherCacheMgr::ReadSettingsFile(QSettings::SettingsMap* map)
{
    QFile file(LauncherCachePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ReadSettings(file, *map);
}

QVariant D7XLauncherCacheMgr::SettingValue(const QString& group, const QString& key, const QVariant& fallback) const
{
    return m_settings.value(GroupKey(group, key), fallback);
}

void D7XLauncherCacheMgr::SetSettingValue(const QString& group, const QString& key, const QVariant& value)
{
    m_settings.insert(GroupKey(group, key), value);
}

void D7XLauncherCacheMgr::Initialize()
{
    QMutexLocker lock(&m_mutex);
    m_schemeAppId.clear();
    m_schemeCommand.clear();
    m_isAgreementPending = false;
    m_isLogin = false;
    m_isWebReady = false;
    m_agreements.clear();
    m_idpMap.clear();

    LoadJwtTokens();
    LoadAutoUpdateAppIds();
    LoadPreRegistrationAppIds();

    SetLauncherMode(LaunchModeNormal);

    const QString path = LauncherCachePath();
    m_settings.clear();
    m_settingsReady = true;
    if (QFileInfo::exists(path)) {
        if (ReadSettingsFile(&m_settings)
            && !SettingValue(GroupLauncherInformation, KeyLauncherProductMode).toString().isEmpty()) {
            LoadSettings();
            return;
        }
        qWarning().nospace() << "Remove '" << LauncherCacheFile << "' and recreate... (" << int(SettingsFormat()) << ")";
        QFile::remove(path);
        m_settings.clear();
    }
    WriteDefaultSettings();
}

// ---------------------------------------------------------------------------
// Settings file

void D7XLauncherCacheMgr::LoadSettings()
{
    QString group = GroupLauncherInformation;
    const auto text = [this, &group](const QString& key) { return SettingValue(group, key).toString(); };
    const auto flag = [this, &group](const QString& key) { return SettingValue(group, key, false).toBool(); };
    stTag_LauncherInformation& info = m_launcherInfo;
    info.LauncherProductMode = text(KeyLauncherProductMode);
    info.ZarnProductMode = text(KeyZarnProductMode);
    info.AppID = text(KeyAppId);
    info.AppVersion = QStringLiteral(D7X_LAUNCHER_VERSION);
    info.OSMode = text(KeyOsMode);
    info.AuthType = text(KeyAuthType);
    info.DeviceKey = text(KeyDeviceKey);
    info.GameLanguage = text(KeyGameLanguage);
    info.ClientID = text(KeyClientId);
    info.GameIndex = text(KeyGameIndex);
    info.DeviceID = text(KeyDeviceId);
    info.IP = text(KeyIp);
    info.CountryCode = text(KeyCountryCode);
    info.TimeZoneName = text(KeyTimeZoneName);
    info.CountryName = text(KeyCountryName);
    info.GmtOffset = text(KeyGmtOffset);
    info.Dst = text(KeyDst);
    info.LocalIpv4 = D7XUtils::GetLocalIpv4();
    info.OpenGL = flag(KeyOpenGl);
    info.AnalyticsId = text(KeyAnalyticsId);

    group = GroupAutoLoginInformation;
    m_autoLoginInfo = {};
    m_autoLoginInfo.AuthServerAuthorizationCode = text(KeyAuthServerAuthorizationCode);
    m_autoLoginInfo.IdpID = text(KeyIdpId);
    m_autoLoginInfo.IdpUserID = text(KeyIdpUserId);
    m_autoLoginInfo.PlayerID = text(KeyPlayerId);
    m_autoLoginInfo.UtcMS = text(KeyUtcMs);
    m_autoLoginInfo.AutoLogin = flag(KeyAutoLogin);

    group = GroupLauncherGeneralSetup;
    m_generalSetup.AppLanguage = text(KeyAppLanguage);
    m_generalSetup.DefaultDrive = text(KeyDefaultDrive);
    m_generalSetup.RunOnStartup = flag(KeyRunOnStartup);
    m_generalSetup.InstallCompleteNotification = flag(KeyInstallCompleteNotification);
    m_generalSetup.UpdateCompleteNotification = flag(KeyUpdateCompleteNotification);
    m_generalSetup.MaintenanceCompleteNotification = flag(KeyMaintenanceCompleteNotification);
    if (m_generalSetup.AppLanguage.isEmpty())
        m_generalSetup.AppLanguage = D7XUtils::GetSystemUiLanguage();

    if (m_launcherInfo.ZarnProductMode.isEmpty())
        m_launcherInfo.ZarnProductMode = ModeTest;

    SetLauncherInformation(m_launcherInfo);
}

bool D7XLauncherCacheMgr::WriteDefaultSettings()
{
    stTag_LauncherInformation& info = m_launcherInfo;
    info = {};
    info.LauncherProductMode = ModeReal;
    info.ZarnProductMode = ModeReal;
    info.AppID = DefaultAppId;
    info.AppVersion = QStringLiteral(D7X_LAUNCHER_VERSION);
    info.OSMode = DefaultOsMode;
    info.AuthType = DefaultAuthType;
    info.DeviceKey = D7XUtils::MakeDeviceKey();
    info.GameLanguage = SystemLanguageCode();
    info.AnalyticsId = MakeAnalyticsId();
    info.LocalIpv4 = D7XUtils::GetLocalIpv4();
    info.OpenGL = true;

    m_generalSetup = {};
    m_generalSetup.AppLanguage = D7XUtils::GetSystemUiLanguage();
    m_generalSetup.DefaultDrive = DefaultDriveLetter;
    m_generalSetup.RunOnStartup = true;
    m_generalSetup.InstallCompleteNotification = true;
    m_generalSetup.UpdateCompleteNotification = true;
    m_generalSetup.MaintenanceCompleteNotification = true;

    WriteLauncherInformationGroup();
    WriteAutoLoginGroup();
    WriteGeneralSetupGroup();
    const bool saved = SyncSettings();
    const bool mirrored = WriteRegistryMirror(info.LauncherProductMode);
    return saved && mirrored;
}

void D7XLauncherCacheMgr::WriteLauncherInformationGroup()
{
    const stTag_LauncherInformation& info = m_launcherInfo;
    const QString& group = GroupLauncherInformation;
    SetSettingValue(group, KeyLauncherProductMode, info.LauncherProductMode);
    SetSettingValue(group, KeyZarnProductMode, info.ZarnProductMode);
    SetSettingValue(group, KeyAppId, info.AppID);
    SetSettingValue(group, KeyAppVersion, info.AppVersion);
    SetSettingValue(group, KeyOsMode, info.OSMode);
    SetSettingValue(group, KeyAuthType, info.AuthType);
    SetSettingValue(group, KeyDeviceKey, info.DeviceKey);
    SetSettingValue(group, KeyGameLanguage, info.GameLanguage);
    SetSettingValue(group, KeyClientId, info.ClientID);
    SetSettingValue(group, KeyGameIndex, info.GameIndex);
    SetSettingValue(group, KeyDeviceId, info.DeviceID);
    SetSettingValue(group, KeyIp, info.IP);
    SetSettingValue(group, KeyCountryCode, info.CountryCode);
    SetSettingValue(group, KeyTimeZoneName, info.TimeZoneName);
    SetSettingValue(group, KeyCountryName, info.CountryName);
    SetSettingValue(group, KeyGmtOffset, info.GmtOffset);
    SetSettingValue(group, KeyDst, info.Dst);
    SetSettingValue(group, KeyAnalyticsId, info.AnalyticsId);
    SetSettingValue(group, KeyLocalIpv4, info.LocalIpv4);
    SetSettingValue(group, KeyOpenGl, info.OpenGL);
}

void D7XLauncherCacheMgr::WriteAutoLoginGroup()
{
    const stTag_AutoLoginInformation& info = m_autoLoginInfo;
    const QString& group = GroupAutoLoginInformation;
    SetSettingValue(group, KeyAuthServerAuthorizationCode, info.AuthServerAuthorizationCode);
    SetSettingValue(group, KeyIdpId, info.IdpID);
    SetSettingValue(group, KeyIdpUserId, info.IdpUserID);
    SetSettingValue(group, KeyPlayerId, info.PlayerID);
    SetSettingValue(group, KeyUtcMs, info.UtcMS);
    SetSettingValue(group, KeyAutoLogin, info.AutoLogin);
}

void D7XLauncherCacheMgr::WriteGeneralSetupGroup()
{
    const stTag_LauncherGeneralSetup& setup = m_generalSetup;
    const QString& group = GroupLauncherGeneralSetup;
    SetSettingValue(group, KeyAppLanguage, setup.AppLanguage);
    SetSettingValue(group, KeyDefaultDrive, setup.DefaultDrive);
    SetSettingValue(group, KeyRunOnStartup, setup.RunOnStartup);
    SetSettingValue(group, KeyInstallCompleteNotification, setup.InstallCompleteNotification);
    SetSettingValue(group, KeyUpdateCompleteNotification, setup.UpdateCompleteNotification);
    SetSettingValue(group, KeyMaintenanceCompleteNotification, setup.MaintenanceCompleteNotification);
}

// The whole file is rewritten from the map, as QSettings would, but through the
// atomic-write helper: QSettings in Qt 6.4 can rename a short write into place
// and keeps its first error for good, so neither a lost file nor a later
// success could be told.
bool D7XLauncherCacheMgr::SyncSettings()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    D7XPlatform::AtomicFile::Options options;
    // Sealed content all the same: keep the file the user's alone.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (WriteSettings(buffer, m_settings)
        && D7XPlatform::AtomicFile::WriteAll(LauncherCachePath(), buffer.data(), options, &error))
        return true;
    qCritical().nospace() << "<D7XLauncherCacheMgr::SyncSettings> Error: Failed to write '" << LauncherCacheFile
                          << "' " << error;
    return false;
}

// The settings of organisation "Drevix", application "D7XLauncher": the key the
// Play Games hand-off reads the mode from.
bool D7XLauncherCacheMgr::WriteRegistryMirror(const QString& launcherProductMode)
{
    return D7XPlatform::RegistrySettings(RegistryOrganization, RegistryApplication)
        .setValue(RegistryLauncherProductModeValue, launcherProductMode);
}

QString D7XLauncherCacheMgr::ReadMirroredLauncherProductMode()
{
    return D7XPlatform::RegistrySettings(RegistryOrganization, RegistryApplication)
        .value(RegistryLauncherProductModeValue)
        .toString();
}

D7XLauncherCacheMgr::stTag_LauncherInformation D7XLauncherCacheMgr::GetLauncherInformation() const
{
    QMutexLocker lock(&m_mutex);
    return m_launcherInfo;
}

bool D7XLauncherCacheMgr::SetLauncherInformation(const stTag_LauncherInformation& info)
{
    QMutexLocker lock(&m_mutex);
    if (!m_settingsReady)
        return false;
    m_launcherInfo = info;
    WriteLauncherInformationGroup();
    if (!SyncSettings())
        return false;
    // The mirror follows the file: a mode that did not reach the file is not
    // announced to the hand-off either.
    if (!WriteRegistryMirror(info.LauncherProductMode)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SetLauncherInformation> Error: Failed to write the registry mirror";
        return false;
    }
    return true;
}

D7XLauncherCacheMgr::stTag_AutoLoginInformation D7XLauncherCacheMgr::GetAutoLoginInformation() const
{
    QMutexLocker lock(&m_mutex);
    return m_autoLoginInfo;
}

bool D7XLauncherCacheMgr::SetAutoLoginInformation(const stTag_AutoLoginInformation& info, bool save)
{
    QMutexLocker lock(&m_mutex);
    if (!m_settingsReady)
        return false;
    m_autoLoginInfo = info;
    if (!save)
        return true;
    WriteAutoLoginGroup();
    return SyncSettings();
}

D7XLauncherCacheMgr::stTag_LauncherGeneralSetup D7XLauncherCacheMgr::GetGeneralSetup() const
{
    QMutexLocker lock(&m_mutex);
    return m_generalSetup;
}

bool D7XLauncherCacheMgr::SetGeneralSetup(const stTag_LauncherGeneralSetup& setup)
{
    QMutexLocker lock(&m_mutex);
    if (!m_settingsReady)
        return false;
    m_generalSetup = setup;
    WriteGeneralSetupGroup();
    return SyncSettings();
}

bool D7XLauncherCacheMgr::WriteSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QByteArray plain = D7XSettingsStream::SerializeSettingsMap(map);
    if (plain.isEmpty()) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::WriteSettings> Error: Serialization failed!";
        return false;
    }
    QByteArray sealed;
    if (!D7XUtils::ProtectData(plain, &sealed)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::WriteSettings> Error: Protect failed!";
        return false;
    }
    return device.write(sealed) == sealed.size();
}

bool D7XLauncherCacheMgr::ReadSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    QByteArray plain;
    if (!D7XUtils::UnprotectData(device.readAll(), &plain)) {
        qWarning().nospace() << "<D7XLauncherCacheMgr::ReadSettings> Unprotect failed for '" << LauncherCacheFile
                             << "' (old format or different user/PC)";
        return false;
    }
    if (!D7XSettingsStream::DeserializeSettingsMap(plain, &map)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::ReadSettings> Error: Deserialization failed!";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Player tokens

PlayerTokenMap D7XLauncherCacheMgr::GetJwtTokens() const
{
    QMutexLocker lock(&m_mutex);
    return m_playerTokenMap;
}

bool D7XLauncherCacheMgr::IsLastTokenLoadFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_isLastTokenLoadFailed;
}

bool D7XLauncherCacheMgr::LoadJwtTokens()
{
    QMutexLocker lock(&m_mutex);
    m_playerTokenMap.clear();
    m_isLastTokenLoadFailed = true;
    const QString path = UsersCachePath();
    if (!QFileInfo::exists(path)) {
        qWarning() << "[D7XLauncherCacheMgr] Auth data file does not exist:" << path;
        return false;
    }
    QByteArray plain;
    if (!TryLoadEncryptedJwtTokens(path, &plain)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::LoadJwtTokens> Error: Failed to read file: " << path;
        return false;
    }
    // The file of a store that remembers nobody is a valid load too, or forgetting
    // the last player would back the file up at every start.
    if (PlayerTokenMapFromJson(&m_playerTokenMap, plain) || IsEmptyPlayerTokenArray(plain)) {
        m_isLastTokenLoadFailed = false;
        return true;
    }
    return false;
}

bool D7XLauncherCacheMgr::TryLoadEncryptedJwtTokens(const QString& path, QByteArray* data)
{
    if (!data) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::TryLoadEncryptedJwtTokens> Error: Argument 'data' is null!";
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::TryLoadEncryptedJwtTokens> Error: Failed to read file: " << path;
        return false;
    }
    if (!D7XUtils::UnprotectData(file.readAll(), data)) {
        qWarning().nospace()
            << "<D7XLauncherCacheMgr::TryLoadEncryptedJwtTokens> Unprotect failed (old format or different user/PC): "
            << path;
        return false;
    }
    return true;
}

bool D7XLauncherCacheMgr::SaveEncryptedJwtTokens(const QString& path, const PlayerTokenMap& map)
{
    // An empty map is written too ("[]"): refusing it would keep the last player
    // on disk after the player was forgotten.
    const QByteArray plain = PlayerTokenMapToJson(map);
    if (plain.isEmpty()) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SaveEncryptedJwtTokens> Error: Empty Json!";
        return false;
    }
    QByteArray sealed;
    if (!D7XUtils::ProtectData(plain, &sealed)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SaveEncryptedJwtTokens> Error: Failed to protect!";
        return false;
    }
    if (!D7XUtils::WriteAllBinary(path, sealed)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SaveEncryptedJwtTokens> Error: Failed to write file! (" << path
                              << ")";
        return false;
    }
    return true;
}

// A player who is not kept on this machine needs the provider's token and the
// authorisation value only for the sign-out of the running session, which reads
// them from memory; the file keeps them for kept players and for the player who
// signs in automatically at the next start.
PlayerTokenMap D7XLauncherCacheMgr::TokenMapForDisk() const
{
    PlayerTokenMap map = m_playerTokenMap;
    const QString autoLoginPlayer = m_autoLoginInfo.AutoLogin ? m_autoLoginInfo.PlayerID : QString();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->isSaved || (!autoLoginPlayer.isEmpty() && it.key() == autoLoginPlayer))
            continue;
        it->ExclusiveAccessToken.clear();
        it->AuthServerAuthorizationCode.clear();
    }
    return map;
}

bool D7XLauncherCacheMgr::SetJwtTokens(const PlayerTokenMap& map)
{
    QMutexLocker lock(&m_mutex);
    m_playerTokenMap = map;
    const QString path = UsersCachePath();
    if (m_isLastTokenLoadFailed) {
        const QString backupPath = path + QStringLiteral(".bak");
        if (QFileInfo::exists(path)) {
            QFile original(path);
            const bool copied = original.open(QIODevice::ReadOnly)
                                && D7XPlatform::AtomicFile::WriteAll(backupPath, original.readAll());
            if (copied)
                qWarning().nospace() << "[D7XLauncherCacheMgr] Previous load failed. Backed up original: " << backupPath;
            else
                qCritical().nospace() << "[D7XLauncherCacheMgr] Previous load failed but backup FAILED: " << backupPath;
        }
        m_isLastTokenLoadFailed = false;
    }
    if (!SaveEncryptedJwtTokens(path, TokenMapForDisk())) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SetJwtTokens> Error: Failed to save auth data file:" << path;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// App-id lists

QStringList D7XLauncherCacheMgr::GetAutoUpdateAppIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_autoUpdateAppIds;
}

QStringList D7XLauncherCacheMgr::GetPreRegistrationAppIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_preRegistrationAppIds;
}

bool D7XLauncherCacheMgr::SetAutoUpdateAppIds(const QStringList& appIds)
{
    QMutexLocker lock(&m_mutex);
    m_autoUpdateAppIds = appIds;
    return WriteAppIdList(AutoUpdateAppIdCacheFile, m_autoUpdateAppIds);
}

bool D7XLauncherCacheMgr::SetPreRegistrationAppIds(const QStringList& appIds)
{
    QMutexLocker lock(&m_mutex);
    m_preRegistrationAppIds = appIds;
    return WriteAppIdList(PreRegistrationAppIdCacheFile, m_preRegistrationAppIds);
}

bool D7XLauncherCacheMgr::LoadAutoUpdateAppIds()
{
    QMutexLocker lock(&m_mutex);
    return ReadAppIdList(AutoUpdateAppIdCacheFile,
                         QStringLiteral("[D7XLauncherCacheMgr] Failed to parse AutoUpdateAppIdCache JSON:"),
                         &m_autoUpdateAppIds);
}

bool D7XLauncherCacheMgr::LoadPreRegistrationAppIds()
{
    QMutexLocker lock(&m_mutex);
    return ReadAppIdList(PreRegistrationAppIdCacheFile,
                         QStringLiteral("[D7XLauncherCacheMgr] Failed to parse PreRegistrationAppIdCache  JSON:"),
                         &m_preRegistrationAppIds);
}

// ---------------------------------------------------------------------------
// Run-time state

bool D7XLauncherCacheMgr::GetSchemeCommand(QString& command, QString& appId) const
{
    if (m_schemeCommand.isEmpty() || m_schemeAppId.isEmpty())
        return false;
    command = m_schemeCommand;
    appId = m_schemeAppId;
    return true;
}

void D7XLauncherCacheMgr::SetLauncherMode(const QString& mode)
{
    m_launchMode = mode;
    emit sig_TitleIconChanged(IsGpgMode());
}

bool D7XLauncherCacheMgr::IsGpgMode() const
{
    return m_launchMode == LaunchModeGpg;
}

bool D7XLauncherCacheMgr::IsLoggedIn() const
{
    return m_isLogin;
}

// ---------------------------------------------------------------------------
// Server environments

const QList<D7XLauncherCacheMgr::EnvironmentChoice>& D7XLauncherCacheMgr::EnvironmentChoices()
{
    static const QList<EnvironmentChoice> choices{
        {ModeSandbox, ModeDev},
        {ModeSandbox, ModeTest},
        {ModeReal, ModeSandbox},
        {ModeReal, ModeReal},
    };
    return choices;
}

QString D7XLauncherCacheMgr::EnvironmentTitle(const EnvironmentChoice& choice)
{
    return QStringLiteral("%1\t(Zarn:%2)").arg(choice.launcherMode, choice.zarnMode);
}

QString D7XLauncherCacheMgr::EnvironmentSwitchQuestion(const EnvironmentChoice& choice)
{
    return QStringLiteral("런처를 '%1' 환경으로 변경하시겠습니까?\r\n앱이 종료됩니다.").arg(choice.launcherMode);
}

bool D7XLauncherCacheMgr::IsCurrentEnvironment(const EnvironmentChoice& choice) const
{
    QMutexLocker lock(&m_mutex);
    return m_launcherInfo.LauncherProductMode == choice.launcherMode;
}

D7XLauncherCacheMgr::EnvironmentSwitchResult
D7XLauncherCacheMgr::SwitchEnvironment(const EnvironmentChoice& choice,
                                       const std::function<bool(const QString& question)>& confirm,
                                       const std::function<void()>& onChanged)
{
    if (IsCurrentEnvironment(choice))
        return EnvironmentSwitchResult::AlreadyCurrent;
    if (!confirm || !confirm(EnvironmentSwitchQuestion(choice)))
        return EnvironmentSwitchResult::Declined;
    stTag_LauncherInformation info = GetLauncherInformation();
    info.LauncherProductMode = choice.launcherMode;
    info.ZarnProductMode = choice.zarnMode;
    if (!SetLauncherInformation(info))
        return EnvironmentSwitchResult::SaveFailed;
    if (onChanged)
        onChanged();
    return EnvironmentSwitchResult::Switched;
}
