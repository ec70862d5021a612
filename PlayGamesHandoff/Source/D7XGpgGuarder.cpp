// The decision flow: bypass policy, presence test, installer offer, Play Store
// fallback and hand-back, in that order.
#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"
#include "PlayGamesHandoff/Source/D7XLauncherServer.h"
#include "PlayGamesHandoff/Source/D7XUrlChecker.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Platform/ExternalUrl.h"
#include "Platform/RegistrySettings.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/CacheConstants.h"
#include "Source/D7XUtilsFolders.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

namespace D7XL {
namespace {

// Presence of this key under HKEY_LOCAL_MACHINE is the whole installed test in PlayGamesInstalled;
// no file or version is checked.
const QString kPlayGamesPresenceKey = QStringLiteral("SOFTWARE\\Google\\Play Games Services");

// The launcher's mode as its settings store mirrors it into the registry.
QString LauncherModeValue(const QString& fallback)
{
    // `fallback` is returned when the launcher has never stored its product mode, so a missing
    // value leaves the mode chosen from the arguments.
    const D7XPlatform::RegistrySettings settings(CacheConstants::RegistryOrganization, CacheConstants::RegistryApplication);
    return settings.value(CacheConstants::RegistryLauncherProductModeValue, fallback).toString();
}

// An explicit -s wins, then the launcher's own mode, then the link's key (REAL
// for the option form's default, DEV for a link without one).
void ChooseServerMode(D7XGpgGuarder::LaunchArguments& arguments)
{
    // "build_server_mode" is the -s option's default value, so an option start without -s first
    // lands on REAL; any other name, including a link's value or an empty one, goes through the
    // name parser, where unknown names give DEV.
    if (arguments.server_mode.compare(QLatin1String("build_server_mode"), Qt::CaseInsensitive) == 0)
        D7XLauncherServer::SetServerMode(static_cast<int>(ServerMode::REAL));
    else
        D7XLauncherServer::SetServerMode(arguments.server_mode);
    // The name is written back from the mode actually set, so an unknown name such as "foo" is
    // logged and used as DEV's name, and it becomes the fallback below.
    arguments.server_mode = D7XLauncherServer::CurrentServerModeName();
    // Only ReadOptions ever sets server_mode_given, so for a link the launcher's stored mode
    // always wins and the link's key or DEV is just the fallback; e.g. option start, no -s,
    // nothing stored: REAL, then LauncherModeValue("REAL"), still REAL.
    if (!arguments.server_mode_given) {
        D7XLauncherServer::SetServerMode(LauncherModeValue(arguments.server_mode));
        arguments.server_mode = D7XLauncherServer::CurrentServerModeName();
    }
}

bool PlayGamesInstalled()
{
    return D7XPlatform::RegistryStore().KeyExists(HKEY_LOCAL_MACHINE, kPlayGamesPresenceKey);
}

// The log lines passed in end with "[Zarn App ID:", so the id and "]" close them. The exit code is
// kExitDone whatever StartLauncher reports.
int HandBack(const QString& logLine, const QString& zarnAppId)
{
    ConsoleOut() << logLine << zarnAppId << "]" << Qt::endl;
    D7XGpgGuarder::StartLauncher(zarnAppId);
    return D7XGpgGuarder::kExitDone;
}

// Opens the two-button popup with the translated text for `key` and returns what it reports for
// the player's answer; the flow reads true as the player agreeing.
bool Ask(const char* key)
{
    return D7XCommonPopupWg::Open(D7XCommonPopupTwoButtons, Translate("D7XGpgGuard", key));
}

// True once the installer is running.
bool InstallPlayGames(const QString& gpgAppId)
{
    // A failed request has already shown the player its popup; an empty address is treated the
    // same as none.
    const std::optional<QString> url = D7XLauncherServer::RequestGPGInstallerLatest(gpgAppId);
    if (!url || url->isEmpty())
        return false;
    ConsoleOut() << " > GPG 런처 인스톨러 CDN 주소: " << *url << Qt::endl;
    ConsoleOut() << " > GPG 런처 설치파일 다운로딩..." << Qt::endl;
    // An empty target path lets DownloadInstaller pick the file inside InstallerFolder.
    const std::optional<QString> installer = D7XGpgGuarder::DownloadInstaller(*url, QString());
    if (!installer)
        return false;
    ConsoleOut() << " > GPG 런처 설치 실행..." << Qt::endl;
    // Success means the installer process started, not that Play Games is now installed.
    if (!D7XGpgGuarder::StartInstaller(*installer))
        return false;
    ConsoleOut() << " > GPG 런처 설치 완료!" << Qt::endl;
    return true;
}

void OpenPlayStore(const QString& gpgAppId)
{
    // The checker tries the game's details page, then the Play Games page; its callback opens the
    // first page found in the browser, or shows a popup when none is.
    const QStringList pages = D7XGpgGuarder::PlayStoreFallbackUrls(gpgAppId, D7XGpgGuarder::SystemLanguageTag());
    D7XUrlChecker checker(pages, [](bool found, const QString& url) {
        if (found)
            D7XPlatform::OpenExternalUrl(QUrl(url, QUrl::TolerantMode));
        else
            D7XCommonPopupWg::Open(D7XCommonPopupOneButton, QStringLiteral("Url fallback failed!"), QStringLiteral("Alret"));
    });
}

} // namespace

int D7XGpgGuarder::Process(QWidget* splash)
{
    // Same flow with the application's own arguments, program path first.
    return Process(splash, QCoreApplication::arguments());
}

int D7XGpgGuarder::Process(QWidget* /*splash*/, const QStringList& commandLine)
{
    // Neither a link with a known key nor valid options (both ids are required there) ends the
    // program with kExitNoArguments (5).
    std::optional<LaunchArguments> parsed = ParseArguments(commandLine);
    if (!parsed)
        return kExitNoArguments;
    LaunchArguments arguments = *parsed;

    // Must run before any server request, because it also sets the API address every request is
    // built from.
    ChooseServerMode(arguments);
    ConsoleOut() << " > 서버 타겟: " << arguments.server_mode << Qt::endl;
    ConsoleOut() << " > 현재 경로: " << D7XUtils::GetAppDirPath() << Qt::endl;

    const QString handBackForPolicy =
        QStringLiteral(" > GPG 서비스에 문제가 발생했습니다. 드레빅스런처를 바로 실행합니다. [Zarn App ID:");
    // A forced bypass hands back before any server call or presence test.
    if (arguments.force_gpg_bypass)
        return HandBack(handBackForPolicy, arguments.zarn_appid);
    if (!arguments.force_skip_gpgtest) {
        // A failed request gives no answer, and value_or(false) treats that as "no bypass", so the
        // flow goes on to Play Games.
        const std::optional<bool> bypass = D7XLauncherServer::RequstGPGBypass(arguments.gpg_appid);
        if (bypass.value_or(false))
            return HandBack(handBackForPolicy, arguments.zarn_appid);
    }

    // force_gpg_install skips the presence test, so the installer is offered even when Play Games
    // is installed. A found install exits kExitDone even if LaunchPlayGames fails.
    if (!arguments.force_gpg_install && PlayGamesInstalled()) {
        ConsoleOut() << " > Google Play Games 런처가 존재합니다." << Qt::endl;
        ConsoleOut() << " > 런처 실행 중..." << Qt::endl;
        LaunchPlayGames(arguments.gpg_appid);
        return kExitDone;
    }

    // After the player accepts, an install that cannot be fetched or started falls back to the
    // self-install popup and the Play Store pages; either way the exit is kExitDone.
    if (Ask("LAN_GPGGUARD_INSTALL_GPGLAUNCHER")) {
        if (!InstallPlayGames(arguments.gpg_appid)) {
            D7XCommonPopupWg::Open(D7XCommonPopupOneButton, Translate("D7XGpgGuard", "LAN_GPGGUARD_SELF_INSTALL"));
            OpenPlayStore(arguments.gpg_appid);
        }
        return kExitDone;
    }

    // Declining the install brings a second question; yes hands the game to the launcher, no ends
    // with kExitDeclined (1).
    if (Ask("LAN_GPGGUARD_INACTIVE_IAP")) {
        return HandBack(QStringLiteral(" > 사용자가 GPG 런처 설치를 취소 했습니다. 정책에 따라 드레빅스 런처를 바로 실행합니다. "
                                       "[Zarn App ID:"),
                        arguments.zarn_appid);
    }
    ConsoleOut() << " > 사용자가 GPG 런처 설치를 취소 했지만 더 이상 진행하지 않았습니다." << Qt::endl;
    return kExitDeclined;
}

QString D7XGpgGuarder::PlayStoreLanguageTag(const QString& bcp47Name)
{
    // A name without '-' is kept as it is, in its own case: "ko" stays "ko".
    if (!bcp47Name.contains(QLatin1Char('-')))
        return bcp47Name;
    // Only the last part is kept: "zh-Hant-TW" gives "TW".
    return bcp47Name.section(QLatin1Char('-'), -1).toUpper();
}

// QLocale's name uses '_' ("ko_KR"), so it is rewritten to "ko-KR" before the last part "KR" is
// taken; a name with no territory part passes through unchanged.
QString D7XGpgGuarder::SystemLanguageTag()
{
    // Language and territory joined by '-' ("ko-KR"), whose territory the
    // Play Store pages take.
    return PlayStoreLanguageTag(QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-')));
}

} // namespace D7XL
