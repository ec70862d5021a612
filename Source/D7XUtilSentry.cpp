/*
 * Sets up crash reporting, through the sentry-native library, for three programs that differ only
 * in DSN, release string and database folder. Each builds a Settings value, which Start turns into
 * library options. Start also installs a hook that gives the library's sending curl handle the
 * shared HTTP policy with short timeouts. ReleaseSentry closes the library on a detached thread
 * and waits a bounded time. Failed downloads pass a process-wide rate limiter before they become
 * "DownloadError" events. SetCrashReportUser attaches the signed-in player to the events sent
 * after it.
 */
#include "Source/D7XUtilSentry.h"

#include "Platform/CrashReport.h"
#include "Source/Constants/D7XVersion.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XReportRateLimiter.h"
#include "Source/D7XSecretMask.h"
#include "Source/D7XUtilsFolders.h"

#include <QDebug>
#include <QElapsedTimer>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The close is polled every 50 ms for up to 3 s, so ReleaseSentry checks about 60 times before it
// gives up.
constexpr auto kReleaseWait = std::chrono::seconds(3);
constexpr auto kReleasePoll = std::chrono::milliseconds(50);

// The sender must give up well inside the release wait.
constexpr long kSenderConnectTimeoutSeconds = 2;
// How long a stalled send may last before the policy's low-speed check ends it.
constexpr long kSenderLowSpeedTimeSeconds = 3;

// Per error and address once a minute, and at most 30 reports a minute in all:
// a broken CDN or an outage must not send a report for every retry.
constexpr std::int64_t kDownloadErrorWindowMs = 60000;
// Both limits apply at once: one key passes at most once per 60000 ms, and all keys together pass
// at most 30 times in that window.
constexpr int kMaxDownloadErrorsPerWindow = 30;

// One limiter is shared by every caller, so the per-minute budget is counted process-wide. It is
// built on first use, and C++ makes that function-local static initialization run once even under
// concurrent first calls.
D7XReportRateLimiter& DownloadErrorLimiter()
{
    // Never freed: a transfer thread may still report while the process exits.
    static auto* limiter = new D7XReportRateLimiter(kDownloadErrorWindowMs, kMaxDownloadErrorsPerWindow);
    return *limiter;
}

// Milliseconds since the first call. The clock is monotonic, so changing the wall clock cannot
// reopen or stretch a rate-limit window.
std::int64_t MonotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// qgetenv gives a null array only when the variable is unset. A variable that is set but empty
// therefore still wins, and gives an empty DSN instead of the built-in one. Surrounding spaces are
// trimmed only from the environment value.
QString ConfiguredDsn(const char* builtIn)
{
    const QByteArray fromEnvironment = qgetenv("D7X_CRASH_REPORT_DSN");
    if (!fromEnvironment.isNull())
        return QString::fromUtf8(fromEnvironment).trimmed();
    return QString::fromUtf8(builtIn);
}

// GetAppDirPath already ends in "/", so the handler's program name is appended directly.
QString HandlerPath()
{
    return D7XUtils::GetAppDirPath() + ProgramConstants::CrashHandlerProgram;
}

// The temporary UTF-8 array lives until the end of the full expression, which covers the library
// call that reads it.
sentry_value_t Text(const QString& text)
{
    return sentry_value_new_string(text.toUtf8().constData());
}

} // namespace

// Only the launcher derives its database folder from its own AppData. The updater and the
// uninstaller are handed theirs by the caller.
D7XUtilSentry::Settings D7XUtilSentry::LauncherSettings(const QString& environment)
{
    Settings settings;
    settings.dsn = ConfiguredDsn(D7X_LAUNCHER_CRASH_REPORT_DSN);
    settings.release = QStringLiteral("DrevixLauncher@") + QString::fromLatin1(D7XVersion::LauncherVersion());
    settings.environment = environment;
    settings.handlerPath = HandlerPath();
    settings.databasePath = D7XUtils::GetSentryDatabasePath();
    return settings;
}

D7XUtilSentry::Settings D7XUtilSentry::UpdaterSettings(const QString& environment, const QString& databasePath)
{
    Settings settings;
    settings.dsn = ConfiguredDsn(D7X_UPDATER_CRASH_REPORT_DSN);
    settings.release = QStringLiteral("D7XUpdaterLauncher@") + ProgramConstants::UpdaterVersion;
    settings.environment = environment;
    settings.handlerPath = HandlerPath();
    settings.databasePath = databasePath;
    return settings;
}

D7XUtilSentry::Settings D7XUtilSentry::GameUninstallSettings(const QString& environment, const QString& databasePath)
{
    Settings settings;
    settings.dsn = ConfiguredDsn(D7X_GAME_UNINSTALL_CRASH_REPORT_DSN);
    settings.release = QStringLiteral("D7XGameUninstall@") + ProgramConstants::GameUninstallVersion;
    settings.environment = environment;
    settings.handlerPath = HandlerPath();
    settings.databasePath = databasePath;
    return settings;
}

// Each toUtf8() temporary lives only through its own setter call.
int D7XUtilSentry::Start(const Settings& settings)
{
    // Before the sender thread exists.
    D7XHttpPolicy::GlobalInit();

    sentry_options_t* options = sentry_options_new();
    sentry_options_set_dsn(options, settings.dsn.toUtf8().constData());
    sentry_options_set_release(options, settings.release.toUtf8().constData());
    sentry_options_set_environment(options, settings.environment.toUtf8().constData());
    sentry_options_set_debug(options, 1);
    sentry_options_set_handler_path(options, settings.handlerPath.toUtf8().constData());
    sentry_options_set_database_path(options, settings.databasePath.toUtf8().constData());
    // The library takes the timeout as an unsigned millisecond count; the default is 1500.
    sentry_options_set_shutdown_timeout(options, static_cast<std::uint64_t>(settings.shutdownTimeout.count()));
    // The lambda captures nothing, so it converts to the plain function pointer the C API expects.
    // It reports failure to the library whenever the policy cannot be applied to the handle.
    sentry_options_set_http_setup(options, [](CURL* handle) {
        D7XHttpPolicy::Transfer sender;
        sender.connectTimeoutSeconds = kSenderConnectTimeoutSeconds;
        sender.lowSpeedTimeSeconds = kSenderLowSpeedTimeSeconds;
        return D7XHttpPolicy::Apply(handle, sender) == CURLE_OK;
    });
    // The library's code is returned unchanged; the Init functions turn 0 into true.
    return sentry_init(options);
}

bool D7XUtilSentry::InitSentry(QString environment)
{
    return Start(LauncherSettings(environment)) == 0;
}

bool D7XUtilSentry::InitUpdaterSentry(const QString& environment, const QString& databasePath)
{
    const int result = Start(UpdaterSettings(environment, databasePath));
    qDebug() << "sentry_init rc =" << result;
    return result == 0;
}

bool D7XUtilSentry::InitGameUninstallSentry(const QString& environment, const QString& databasePath)
{
    const int result = Start(GameUninstallSettings(environment, databasePath));
    qDebug() << "sentry_init rc =" << result;
    return result == 0;
}

// The close runs on a detached thread, so a close that hangs cannot hold up exit. The flag is held
// by shared_ptr, so the thread can still store into it after this function has returned.
void D7XUtilSentry::ReleaseSentry()
{
    // The flag is shared with the closing thread, which may outlive this call.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread([closed] {
        sentry_close();
        closed->store(true);
    }).detach();

    const auto start = std::chrono::steady_clock::now();
    while (!closed->load() && std::chrono::steady_clock::now() - start < kReleaseWait)
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + kReleasePoll);
    // The flag is read again because the loop may have stopped on time just as the close finished;
    // only a close still running is logged.
    if (!closed->load())
        D7XLOG("[Shutdown] (경고) sentry_close()가 3초 안에 끝나지 않아 그냥 종료 진행");
}

// Six curl codes get their own names and every other code is numbered, for example code 35 gives
// "CURLE_OTHER(35)".
QString D7XUtilSentry::CurlErrorName(int curlCode)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("CURLE_COULDNT_RESOLVE_HOST");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("CURLE_COULDNT_CONNECT");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("CURLE_PARTIAL_FILE");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("CURLE_WRITE_ERROR");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("CURLE_OPERATION_TIMEDOUT");
    case CURLE_RECV_ERROR:
        return QStringLiteral("CURLE_RECV_ERROR");
    default:
        return QStringLiteral("CURLE_OTHER(%1)").arg(curlCode);
    }
}

void D7XUtilSentry::CaptureDownloadError(int curlCode, unsigned httpStatus, const QString& url, const QString& fullPath)
{
    const QString name = CurlErrorName(curlCode);
    if (!DownloadErrorLimiter().Admit(name + QLatin1Char(' ') + url, MonotonicMs()))
        return;
    // The curl code is cast back so curl can supply its own wording for the message.
    const QString message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    const QString text = QStringLiteral("%1: %2").arg(name, message);

    sentry_value_t event = sentry_value_new_event();
    sentry_value_set_by_key(event, "level", sentry_value_new_string("error"));

    sentry_value_t exception = sentry_value_new_exception("DownloadError", text.toUtf8().constData());
    sentry_value_set_stacktrace(exception, nullptr, 0);
    sentry_event_add_exception(event, exception);

    sentry_value_t tags = sentry_value_new_object();
    sentry_value_set_by_key(tags, "error_category", sentry_value_new_string("download"));
    sentry_value_set_by_key(tags, "curl_error", Text(text));
    sentry_value_set_by_key(event, "tags", tags);

    sentry_value_t download = sentry_value_new_object();
    sentry_value_set_by_key(download, "curl_error_name", Text(name));
    sentry_value_set_by_key(download, "curl_error_message", Text(message));
    // The status is sent as a signed 32-bit number.
    sentry_value_set_by_key(download, "http_status", sentry_value_new_int32(static_cast<std::int32_t>(httpStatus)));
    // A review build's address or a signed CDN address may carry a token.
    sentry_value_set_by_key(download, "url", Text(D7XSecretMask::MaskSecrets(url)));
    // Unlike the URL, the local path is sent without masking.
    sentry_value_set_by_key(download, "full_path", Text(fullPath));
    sentry_value_t contexts = sentry_value_new_object();
    sentry_value_set_by_key(contexts, "download", download);
    sentry_value_set_by_key(event, "contexts", contexts);

    sentry_capture_event(event);
}

// The player id becomes the user id, and only that user field is set. The identity provider is
// added both as a searchable tag and, with the provider's user id, in an "account" context.
void D7XUtilSentry::SetCrashReportUser(const QString& playerId, const QString& idpId, const QString& idpUserId)
{
    sentry_set_user(sentry_value_new_user(playerId.toUtf8().constData(), nullptr, nullptr, nullptr));
    sentry_set_tag("idp_type", idpId.toUtf8().constData());
    sentry_value_t account = sentry_value_new_object();
    sentry_value_set_by_key(account, "PID", Text(playerId));
    sentry_value_set_by_key(account, "IDP_Type", Text(idpId));
    sentry_value_set_by_key(account, "IDP_USER_ID", Text(idpUserId));
    sentry_set_context("account", account);
}

// Read straight from the shared limiter, so the count covers every caller since start.
std::uint64_t D7XUtilSentry::SuppressedDownloadErrors()
{
    return DownloadErrorLimiter().Suppressed();
}
