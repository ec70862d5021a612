#pragma once

#include "Platform/FileStamp.h"
#include "Source/Manager/D7XLauncherCacheTypes.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QSettings>
#include <QStringList>

#include <atomic>
#include <functional>

class QIODevice;

// The launcher's one store of persistent settings and of the running launcher's
// shared state: the settings file LauncherCache (three groups of keys), the
// players' token file UsersCache, the two app-id lists, the run-time fields that
// are never written, and the server-environment switch. Both files are sealed
// for the current user by the data-protection layer.
//
// One instance per process (GetInstance). File-backed operations are serialised
// by one lock, so the page-query handler and the GUI thread may both call them;
// the sign-in state has its accessors (the GUI thread's), and the remaining
// run-time fields are plain members that the modules read and write directly.
class D7XLauncherCacheMgr : public QObject
{
    Q_OBJECT

public:
    using stTag_LauncherInformation = nsTagD7XLauncherCacheMgr::stTag_LauncherInformation;
    using stTag_AutoLoginInformation = nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation;
    using stTag_LauncherGeneralSetup = nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup;
    using stTag_Agreement = nsTagD7XLauncherCacheMgr::stTag_Agreement;

    // Made and initialised on the first call (on the GUI thread, at start-up).
    static D7XLauncherCacheMgr* GetInstance();
    // Deletes the instance (the application controller at teardown; tests between
    // cases); the next GetInstance makes a new one from the files.
    static void DestroyInstance();

    ~D7XLauncherCacheMgr() override;

    // --- Settings (LauncherCache) -------------------------------------------
    // Each setter copies the record in, rewrites the file and reports whether the
    // file now holds it. SetAutoLoginInformation(record, false) changes memory only.
    stTag_LauncherInformation GetLauncherInformation() const;
    bool SetLauncherInformation(const stTag_LauncherInformation& info);
    stTag_AutoLoginInformation GetAutoLoginInformation() const;
    bool SetAutoLoginInformation(const stTag_AutoLoginInformation& info, bool save);
    stTag_LauncherGeneralSetup GetGeneralSetup() const;
    bool SetGeneralSetup(const stTag_LauncherGeneralSetup& setup);

    // The read and write functions of the settings file's format, also registered
    // with QSettings (SettingsFormat) for tools that open the file that way.
    static bool ReadSettings(QIODevice& device, QSettings::SettingsMap& map);
    static bool WriteSettings(QIODevice& device, const QSettings::SettingsMap& map);
    static QSettings::Format SettingsFormat();

    // The server mode the registry mirror holds (what the Play Games hand-off
    // reads); empty when there is none.
    static QString ReadMirroredLauncherProductMode();

    // --- Player tokens (UsersCache) ----------------------------------------
    PlayerTokenMap GetJwtTokens() const;
    // Replaces the map and saves it; false when the file could not be written (the
    // map in memory is replaced all the same). An empty map is saved as well.
    bool SetJwtTokens(const PlayerTokenMap& map);
    bool LoadJwtTokens();
    static bool SaveEncryptedJwtTokens(const QString& path, const PlayerTokenMap& map);
    static bool TryLoadEncryptedJwtTokens(const QString& path, QByteArray* data);
    // True while the token file found at start-up could not be read (until the
    // next save keeps it aside); a missing file is a first start, not a failure.
    bool IsLastTokenLoadFailed() const;

    // --- App-id lists --------------------------------------------------------
    QStringList GetAutoUpdateAppIds() const;
    QStringList GetPreRegistrationAppIds() const;
    bool SetAutoUpdateAppIds(const QStringList& appIds);
    bool SetPreRegistrationAppIds(const QStringList& appIds);
    bool LoadAutoUpdateAppIds();
    bool LoadPreRegistrationAppIds();

    // --- Run-time state ------------------------------------------------------
    // The pending launch request, when both its command and game id are known.
    bool GetSchemeCommand(QString& command, QString& appId) const;
    void SetLauncherMode(const QString& mode);
    bool IsGpgMode() const;
    bool IsLoggedIn() const;

    // --- Sign-in state (GUI thread) ------------------------------------------
    // The platform's sign-in providers (index text to provider id); empty while
    // the platform is in maintenance or was not reached.
    IdpMap GetIdentityProviders() const;
    void SetIdentityProviders(const IdpMap& providers);
    // The terms the platform last listed for the signing-in player.
    QList<stTag_Agreement> GetAgreements() const;
    void SetAgreements(const QList<stTag_Agreement>& agreements);
    // True while a sign-in waits for the player's consent to the terms.
    bool IsAgreementPending() const;
    void SetAgreementPending(bool pending);

    // --- Server environments (the hidden environment menu) -------------------
    struct EnvironmentChoice
    {
        QString zarnMode;     // platform hosts
        QString launcherMode; // launcher API and web pages
    };
    enum class EnvironmentSwitchResult { AlreadyCurrent, Declined, Switched, SaveFailed };

    // (SANDBOX, DEV), (SANDBOX, TEST), (REAL, SANDBOX), (REAL, REAL).
    static const QList<EnvironmentChoice>& EnvironmentChoices();
    // "DEV\t(Zarn:SANDBOX)": the tab puts the platform mode in the shortcut column.
    static QString EnvironmentTitle(const EnvironmentChoice& choice);
    // The question put to the player before a switch.
    static QString EnvironmentSwitchQuestion(const EnvironmentChoice& choice);
    bool IsCurrentEnvironment(const EnvironmentChoice& choice) const;
    // Unless the choice is current, asks `confirm` and, on yes, stores both modes
    // (file and registry mirror) and calls `onChanged` (when not empty). The new
    // modes take effect at the next start.
    EnvironmentSwitchResult SwitchEnvironment(const EnvironmentChoice& choice,
                                              const std::function<bool(const QString& question)>& confirm,
                                              const std::function<void()>& onChanged);

    // Run-time fields: never written to a file.
    QString m_schemeAppId;
    QString m_schemeCommand;
    QString m_launchMode;
    QString m_sessionToken;
    bool m_isGpgBypass = false;
    std::atomic<bool> m_isLogin{false};
    std::atomic<bool> m_isWebReady{false};
    QString m_localIpv4;
    QString m_latestLauncherVersion;
    bool m_isInReviewIp = false;

signals:
    void sig_TitleIconChanged(bool isGpg);

private:
    D7XLauncherCacheMgr();
    void Initialize();
    // `why` and `keyRefused` (may be null) tell why the file was not read.
    bool ReadSettingsFile(QSettings::SettingsMap* map, QString* why, bool* keyRefused);
    QVariant SettingValue(const QString& group, const QString& key, const QVariant& fallback = {}) const;
    void LoadSettings();
    bool WriteDefaultSettings();
    void ApplyDefaultSettings();
    // Writes the settings file with `changes` (group/key pairs) laid over it,
    // under its lock; true when the file holds them.
    bool CommitSettings(const QSettings::SettingsMap& changes);
    static bool WriteRegistryMirror(const QString& launcherProductMode);
    PlayerTokenMap TokenMapForDisk() const;
    enum class TokenFileRead { Missing, Read, Unreadable };
    // Adds the players of the token file at `path` to *map.
    static TokenFileRead ReadTokenFile(const QString& path, PlayerTokenMap* map);

    static QString LauncherCachePath();
    static QString UsersCachePath();

    mutable QRecursiveMutex m_mutex;
    // The settings file's (group/key, value) pairs; written whole on every change.
    QSettings::SettingsMap m_settings;
    bool m_settingsReady = false; // false until initialisation has read or made the file
    // The file's key was refused: the file is left as it is and nothing is saved.
    bool m_settingsKeyRefused = false;
    D7XPlatform::FileStamp m_settingsStamp; // the file as last read or written here
    stTag_AutoLoginInformation m_autoLoginInfo;
    stTag_LauncherInformation m_launcherInfo;
    stTag_LauncherGeneralSetup m_generalSetup;
    PlayerTokenMap m_playerTokenMap;
    bool m_isLastTokenLoadFailed = true; // the file was there but could not be read
    PlayerTokenMap m_tokensBase;         // the players as last read or written here
    D7XPlatform::FileStamp m_tokensStamp; // the token file as last read or written here
    QStringList m_autoUpdateAppIds;
    QStringList m_preRegistrationAppIds;

    // Sign-in state: run-time only, never written to a file.
    IdpMap m_idpMap;
    QList<stTag_Agreement> m_agreements;
    std::atomic<bool> m_isAgreementPending{false};
};

// The process-wide store, for the sign-in and platform code that reads and
// writes it at almost every step.
inline D7XLauncherCacheMgr* Store()
{
    return D7XLauncherCacheMgr::GetInstance();
}
