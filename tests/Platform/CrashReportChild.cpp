// Starts crash reporting on a given database folder and then, by its second
// argument: crashes with a signal, keeps running until its input closes, or
// waits until what is pending has been sent. The DSN and the extra CA come
// from the environment, as for the programs.
#include "Platform/CrashEnvelopeStore.h"
#include "Platform/CrashReport.h"
#include "Source/D7XUtilSentry.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Read through a volatile pointer so the compiler cannot see that it is null.
int* volatile g_nowhere = nullptr;

__attribute__((noinline)) void WriteThroughNull()
{
    *g_nowhere = 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: CrashReportChild DATABASE segv|abort|hold|send [PLAYER]\n");
        return 64;
    }
    D7XUtilSentry::Settings settings = D7XUtilSentry::LauncherSettings("TEST");
    settings.databasePath = QString::fromLocal8Bit(argv[1]);
    if (D7XUtilSentry::Start(settings) != 0)
        return 3;
    if (argc > 3)
        D7XUtilSentry::SetCrashReportUser(QString::fromLocal8Bit(argv[3]), "GOOGLE", "google-user");

    const char* mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        WriteThroughNull();
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "hold") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        int c;
        while ((c = std::getchar()) != EOF) {
        }
    } else if (std::strcmp(mode, "send") == 0) {
        D7XPlatform::CrashEnvelopeStore store;
        store.Open(settings.databasePath.toStdString());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!store.Pending().empty() && D7XPlatform::CrashReportCountersNow().failedSends == 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sentry_close();
    return 0;
}
