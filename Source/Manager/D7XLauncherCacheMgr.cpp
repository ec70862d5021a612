#include "Source/Manager/D7XLauncherCacheMgr.h"

#include "Platform/AtomicFile.h"
#include "Platform/DataProtection.h"
#include "Platform/FileStamp.h"
#include "Platform/LockFile.h"
#include "Platform/RegistrySettings.h"
#include "Source/Constants/CacheConstants.h"
#include "Source/Constants/D7XVersion.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XPlayerTokens.h"
#include "Source/Manager/D7XSettingsStream.h"
#include "Source/Manager/D7XUnreadableFileBackup.h"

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

#include <utility>
#include <vector>

using namespace CacheConstants;

namespace {

D7XLauncherCacheMgr* g_instance = nullptr;

QString GroupKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

// 16 bytes of a new UUID as the structure lies in memory on Windows (the three
// leading fields little-endian), URL-safe Base64 without padding: 22 characters.
// Which key of a group holds which field of its record: one list read and
// written alike, so a field cannot be saved under one key and loaded from another.
template <typename Record>
struct GroupFields
{
    const QString& group;
    std::vector<std::pair<const QString*, QString Record::*>> texts;
    std::vector<std::pair<const QString*, bool Record::*>> flags;
};

const GroupFields<nsTagD7XLauncherCacheMgr::stTag_LauncherInformation>& LauncherInformationFields()
{
    using Info = nsTagD7XLauncherCacheMgr::stTag_LauncherInformation;
    static const GroupFields<Info> fields{GroupLauncherInformation,
                                          {{&KeyLauncherProductMode, &Info::LauncherProductMode},
                                           {&KeyZarnProductMode, &Info::ZarnProductMode},
                                           {&KeyAppId, &Info::AppID},
                                           {&KeyAppVersion, &Info::AppVersion},
                                           {&KeyOsMode, &Info::OSMode},
                                           {&KeyAuthType, &Info::AuthType},
                                           {&KeyDeviceKey, &Info::DeviceKey},
                                           {&KeyGameLanguage, &Info::GameLanguage},
                                           {&KeyClientId, &Info::ClientID},
                                           {&KeyGameIndex, &Info::GameIndex},
                                           {&KeyDeviceId, &Info::DeviceID},
                                           {&KeyIp, &Info::IP},
                                           {&KeyCountryCode, &Info::CountryCode},
                                           {&KeyTimeZoneName, &Info::TimeZoneName},
                                           {&KeyCountryName, &Info::CountryName},
                                           {&KeyGmtOffset, &Info::GmtOffset},
                                           {&KeyDst, &Info::Dst},
                                           {&KeyAnalyticsId, &Info::AnalyticsId},
                                           {&KeyLocalIpv4, &Info::LocalIpv4}},
                                          {{&KeyOpenGl, &Info::OpenGL}}};
    return fields;
}

const GroupFields<nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation>& AutoLoginFields()
{
    using Info = nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation;
    static const GroupFields<Info> fields{GroupAutoLoginInformation,
                                          {{&KeyAuthServerAuthorizationCode, &Info::AuthServerAuthorizationCode},
                                           {&KeyIdpId, &Info::IdpID},
                                           {&KeyIdpUserId, &Info::IdpUserID},
                                           {&KeyPlayerId, &Info::PlayerID},
                                           {&KeyUtcMs, &Info::UtcMS}},
                                          {{&KeyAutoLogin, &Info::AutoLogin}}};
    return fields;
}

const GroupFields<nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup>& GeneralSetupFields()
{
    using Setup = nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup;
    static const GroupFields<Setup> fields{
        GroupLauncherGeneralSetup,
        {{&KeyAppLanguage, &Setup::AppLanguage}, {&KeyDefaultDrive, &Setup::DefaultDrive}},
        {{&KeyRunOnStartup, &Setup::RunOnStartup},
         {&KeyInstallCompleteNotification, &Setup::InstallCompleteNotification},
         {&KeyUpdateCompleteNotification, &Setup::UpdateCompleteNotification},
         {&KeyMaintenanceCompleteNotification, &Setup::MaintenanceCompleteNotification}}};
    return fields;
}

template <typename Record>
void ReadGroup(const QSettings::SettingsMap& map, const GroupFields<Record>& fields, Record& record)
{
    for (const auto& [key, member] : fields.texts)
        record.*member = map.value(GroupKey(fields.group, *key)).toString();
    for (const auto& [key, member] : fields.flags)
        record.*member = map.value(GroupKey(fields.group, *key), false).toBool();
}

template <typename Record>
void WriteGroup(QSettings::SettingsMap& map, const GroupFields<Record>& fields, const Record& record)
{
    for (const auto& [key, member] : fields.texts)
        map.insert(GroupKey(fields.group, *key), record.*member);
    for (const auto& [key, member] : fields.flags)
        map.insert(GroupKey(fields.group, *key), record.*member);
}

// The fields of a group whose value in `record` differs from the map (or that
// the map lacks): what this process changed since it last read or wrote the file.
template <typename Record>
QSettings::SettingsMap ChangedFields(const QSettings::SettingsMap& base, const GroupFields<Record>& fields,
                                     const Record& record)
{
    QSettings::SettingsMap written;
    WriteGroup(written, fields, record);
    QSettings::SettingsMap changed;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (!base.contains(it.key()) || base.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    return changed;
}

// Takes up what another process wrote: every field this process has not
// changed since `base` gets its value from `now`.
template <typename Record>
void AdoptUnchangedFields(const QSettings::SettingsMap& base, const QSettings::SettingsMap& now,
                          const GroupFields<Record>& fields, Record& record)
{
    for (const auto& [key, member] : fields.texts) {
        const QString name = GroupKey(fields.group, *key);
        if (record.*member == base.value(name).toString())
            record.*member = now.value(name).toString();
    }
    for (const auto& [key, member] : fields.flags) {
        const QString name = GroupKey(fields.group, *key);
        if (record.*member == base.value(name, false).toBool())
            record.*member = now.value(name, false).toBool();
    }
}

// Per-user data files: the owner's alone, whatever the umask.
D7XPlatform::AtomicFile::Options PrivateFile()
{
    D7XPlatform::AtomicFile::Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return options;
}

bool HasProductMode(const QSettings::SettingsMap& map)
{
    return !map.value(GroupKey(GroupLauncherInformation, KeyLauncherProductMode)).toString().isEmpty();
}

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
    if (!D7XPlatform::AtomicFile::WriteAll(path, text, PrivateFile(), &error)) {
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

bool D7XLauncherCacheMgr::ReadSettingsFile(QSettings::SettingsMap* map, QString* why, bool* keyRefused)
{
    if (keyRefused)
        *keyRefused = false;
    QFile file(LauncherCachePath());
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    QByteArray plain;
    D7XPlatform::DataProtection protection;
    if (!protection.Unprotect(file.readAll(), &plain)) {
        if (keyRefused)
            *keyRefused = protection.LastError() == D7XPlatform::DataProtection::KeyRefused;
        if (why)
            *why = protection.LastErrorText();
        return false;
    }
    if (!D7XSettingsStream::DeserializeSettingsMap(plain, map)) {
        if (why)
            *why = QStringLiteral("no setting could be read from it");
        return false;
    }
    if (!HasProductMode(*map)) {
        if (why)
            *why = QStringLiteral("it names no launcher mode");
        return false;
    }
    return true;
}

QVariant D7XLauncherCacheMgr::SettingValue(const QString& group, const QString& key, const QVariant& fallback) const
{
    return m_settings.value(GroupKey(group, key), fallback);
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
    m_settingsKeyRefused = false;
    if (QFileInfo::exists(path)) {
        QString why;
        bool keyRefused = false;
        bool read = false;
        {
            // Read under the lock, so a half-replaced file is never taken up.
            D7XPlatform::LockFile fileLock(path + QStringLiteral(".lock"));
            m_settingsStamp = D7XPlatform::FileStamp::Of(path);
            read = ReadSettingsFile(&m_settings, &why, &keyRefused);
        }
        if (read) {
            LoadSettings();
            return;
        }
        m_settings.clear();
        // A key that cannot be used says nothing about the file: once the key is
        // mended the player's settings open again, so nothing may replace them.
        if (keyRefused) {
            D7XLOG("Settings file %s kept untouched: its data-protection key was refused (%s). This session runs "
                   "on default settings and saves none.",
                   qUtf8Printable(path), qUtf8Printable(why));
            m_settingsKeyRefused = true;
            ApplyDefaultSettings();
            return;
        }
        D7XLOG("Settings file %s cannot be read (%s): replaced by default settings.", qUtf8Printable(path),
               qUtf8Printable(why));
        qWarning().nospace() << "Remove '" << LauncherCacheFile << "' and recreate... (" << int(SettingsFormat()) << ")";
        QFile::remove(path);
    }
    WriteDefaultSettings();
}

// ---------------------------------------------------------------------------
// Settings file

void D7XLauncherCacheMgr::LoadSettings()
{
    ReadGroup(m_settings, LauncherInformationFields(), m_launcherInfo);
    // Neither is the file's to say: the build and the machine tell them.
    m_launcherInfo.AppVersion = QString::fromLatin1(D7XVersion::LauncherVersion());
    m_launcherInfo.LocalIpv4 = D7XUtils::GetLocalIpv4();

    m_autoLoginInfo = {};
    ReadGroup(m_settings, AutoLoginFields(), m_autoLoginInfo);

    ReadGroup(m_settings, GeneralSetupFields(), m_generalSetup);
    if (m_generalSetup.AppLanguage.isEmpty())
        m_generalSetup.AppLanguage = D7XUtils::GetSystemUiLanguage();

    if (m_launcherInfo.ZarnProductMode.isEmpty())
        m_launcherInfo.ZarnProductMode = ModeTest;

    SetLauncherInformation(m_launcherInfo);
}

bool D7XLauncherCacheMgr::WriteDefaultSettings()
{
    ApplyDefaultSettings();
    QSettings::SettingsMap all;
    WriteGroup(all, LauncherInformationFields(), m_launcherInfo);
    WriteGroup(all, AutoLoginFields(), m_autoLoginInfo);
    WriteGroup(all, GeneralSetupFields(), m_generalSetup);
    const bool saved = CommitSettings(all);
    const bool mirrored = WriteRegistryMirror(m_launcherInfo.LauncherProductMode);
    return saved && mirrored;
}

void D7XLauncherCacheMgr::ApplyDefaultSettings()
{
    stTag_LauncherInformation& info = m_launcherInfo;
    info = {};
    info.LauncherProductMode = ModeReal;
    info.ZarnProductMode = ModeReal;
    info.AppID = DefaultAppId;
    info.AppVersion = QString::fromLatin1(D7XVersion::LauncherVersion());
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
    m_autoLoginInfo = {};
}

// The whole file is rewritten from the map, as QSettings would, but through the
// atomic-write helper: QSettings in Qt 6.4 can rename a short write into place
// and keeps its first error for good, so neither a lost file nor a later
// success could be told.
//
// Other launcher processes (a second instance on its way out, the updater)
// write the same file: under the file's lock, a file changed since this process
// last read or wrote it is read again, and only the fields this process changed
// are laid over it, so neither side loses the other's change.
bool D7XLauncherCacheMgr::CommitSettings(const QSettings::SettingsMap& changes)
{
    if (m_settingsKeyRefused)
        return false;
    const QString path = LauncherCachePath();
    D7XPlatform::LockFile lock(path + QStringLiteral(".lock"));
    if (!lock.IsHeld()) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::CommitSettings> Error: cannot lock '" << LauncherCacheFile
                              << "' (" << lock.Error() << ")";
        return false;
    }
    const QSettings::SettingsMap base = m_settings;
    QSettings::SettingsMap result = base;
    if (D7XPlatform::FileStamp::Of(path) != m_settingsStamp) {
        QSettings::SettingsMap fresh;
        if (ReadSettingsFile(&fresh, nullptr, nullptr))
            result = fresh;
    }
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        result.insert(it.key(), it.value());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!WriteSettings(buffer, result)
        || !D7XPlatform::AtomicFile::WriteAll(path, buffer.data(), PrivateFile(), &error)) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SyncSettings> Error: Failed to write '" << LauncherCacheFile
                              << "' " << error;
        return false;
    }
    m_settings = result;
    m_settingsStamp = D7XPlatform::FileStamp::Of(path);

    // What another process wrote meanwhile becomes this process's view too;
    // the build's version and the machine's address stay this process's own.
    const QString appVersion = m_launcherInfo.AppVersion;
    const QString localIpv4 = m_launcherInfo.LocalIpv4;
    AdoptUnchangedFields(base, m_settings, LauncherInformationFields(), m_launcherInfo);
    AdoptUnchangedFields(base, m_settings, AutoLoginFields(), m_autoLoginInfo);
    AdoptUnchangedFields(base, m_settings, GeneralSetupFields(), m_generalSetup);
    m_launcherInfo.AppVersion = appVersion;
    m_launcherInfo.LocalIpv4 = localIpv4;
    return true;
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
    if (!CommitSettings(ChangedFields(m_settings, LauncherInformationFields(), info)))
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
    return CommitSettings(ChangedFields(m_settings, AutoLoginFields(), info));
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
    return CommitSettings(ChangedFields(m_settings, GeneralSetupFields(), setup));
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
    m_tokensBase.clear();
    m_isLastTokenLoadFailed = true;
    const QString path = UsersCachePath();
    // Read under the lock, as the saves write: a file is read whole or not yet.
    D7XPlatform::LockFile fileLock(path + QStringLiteral(".lock"));
    m_tokensStamp = D7XPlatform::FileStamp::Of(path);
    if (!m_tokensStamp.exists) {
        qWarning() << "[D7XLauncherCacheMgr] Auth data file does not exist:" << path;
        // A first start, not a damaged file: there is nothing a save could
        // lose, and a file another process makes meanwhile is read and merged
        // at the save like any file that changed.
        m_isLastTokenLoadFailed = false;
        return false;
    }
    if (ReadTokenFile(path, &m_playerTokenMap) != TokenFileRead::Read) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::LoadJwtTokens> Error: Failed to read file: " << path;
        m_playerTokenMap.clear();
        return false;
    }
    m_isLastTokenLoadFailed = false;
    m_tokensBase = m_playerTokenMap;
    return true;
}

// The file of a store that remembers nobody ("[]") is a valid read too, or
// forgetting the last player would back the file up at every start.
D7XLauncherCacheMgr::TokenFileRead D7XLauncherCacheMgr::ReadTokenFile(const QString& path, PlayerTokenMap* map)
{
    if (!QFileInfo::exists(path))
        return TokenFileRead::Missing;
    QByteArray plain;
    if (TryLoadEncryptedJwtTokens(path, &plain)
        && (PlayerTokenMapFromJson(map, plain) || IsEmptyPlayerTokenArray(plain)))
        return TokenFileRead::Read;
    return TokenFileRead::Unreadable;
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
    QString error;
    if (!D7XPlatform::AtomicFile::WriteAll(path, sealed, PrivateFile(), &error)) {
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
    const QString path = UsersCachePath();
    // Held from the read of the file to the write of the new one: no other
    // launcher process can save between them, so none of its players is lost.
    D7XPlatform::LockFile fileLock(path + QStringLiteral(".lock"));
    if (!fileLock.IsHeld())
        qCritical().nospace() << "<D7XLauncherCacheMgr::SetJwtTokens> Error: cannot lock " << path;

    // Another launcher process may have written the file since this one read
    // it (or made it, where this one found none): players it added, changed or
    // removed are taken up, unless this process changed the same player
    // itself. Only a file that cannot be read is kept aside before it is
    // overwritten.
    PlayerTokenMap merged = map;
    bool unreadable = m_isLastTokenLoadFailed && QFileInfo::exists(path);
    if (fileLock.IsHeld() && (m_isLastTokenLoadFailed || D7XPlatform::FileStamp::Of(path) != m_tokensStamp)) {
        PlayerTokenMap theirs;
        const TokenFileRead read = ReadTokenFile(path, &theirs);
        unreadable = read == TokenFileRead::Unreadable;
        if (read == TokenFileRead::Read) {
            // After a failed load this process has seen none of the file's players.
            const PlayerTokenMap base = m_isLastTokenLoadFailed ? PlayerTokenMap() : m_tokensBase;
            for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                const bool oursUnchanged = map.value(it.key()) == base.value(it.key()) &&
                                           map.contains(it.key()) == base.contains(it.key());
                if (!oursUnchanged)
                    continue;
                // The platform tokens live in this process's memory only.
                nsTagD7XLauncherCacheMgr::stTag_PlayerToken player = it.value();
                player.AccessToken = map.value(it.key()).AccessToken;
                player.RefreshToken = map.value(it.key()).RefreshToken;
                merged.insert(it.key(), player);
            }
            for (auto it = base.cbegin(); it != base.cend(); ++it) {
                if (!theirs.contains(it.key()) && map.contains(it.key()) && map.value(it.key()) == it.value())
                    merged.remove(it.key());
            }
        }
    }
    m_playerTokenMap = merged;

    if (unreadable) {
        // Beside the earlier backups, not over them: one of those may hold the
        // only copy of the players of a key that changed before.
        const QString backupPath = D7XUnreadableFileBackup::Keep(path, PrivateFile());
        if (!backupPath.isEmpty())
            qWarning().nospace() << "[D7XLauncherCacheMgr] Previous load failed. Backed up original: " << backupPath;
        else
            qCritical().nospace() << "[D7XLauncherCacheMgr] Previous load failed but backup FAILED: "
                                  << D7XUnreadableFileBackup::CopyPath(path, 1);
    }
    m_isLastTokenLoadFailed = false;
    if (!SaveEncryptedJwtTokens(path, TokenMapForDisk())) {
        qCritical().nospace() << "<D7XLauncherCacheMgr::SetJwtTokens> Error: Failed to save auth data file:" << path;
        return false;
    }
    m_tokensBase = m_playerTokenMap;
    m_tokensStamp = D7XPlatform::FileStamp::Of(path);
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

IdpMap D7XLauncherCacheMgr::GetIdentityProviders() const
{
    return m_idpMap;
}

void D7XLauncherCacheMgr::SetIdentityProviders(const IdpMap& providers)
{
    m_idpMap = providers;
}

QList<D7XLauncherCacheMgr::stTag_Agreement> D7XLauncherCacheMgr::GetAgreements() const
{
    return m_agreements;
}

void D7XLauncherCacheMgr::SetAgreements(const QList<stTag_Agreement>& agreements)
{
    m_agreements = agreements;
}

bool D7XLauncherCacheMgr::IsAgreementPending() const
{
    return m_isAgreementPending;
}

void D7XLauncherCacheMgr::SetAgreementPending(bool pending)
{
    m_isAgreementPending = pending;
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
