// d7x-sandbox: the publisher's services on this machine, over HTTPS on
// loopback, for tests, benchmarks and demos.
#include "Sandbox/LauncherPackage.h"
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxServer.h"
#include "Sandbox/SandboxState.h"
#include "Source/Constants/ApiConstants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <cstdio>

namespace {

QString DefaultStateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state"));
    return state + QStringLiteral("/drevix-sandbox");
}

QString ShellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The settings a program needs to reach the sandbox, as lines a shell can source.
// The embedded browser has no connect-to map, so the launcher web page's
// addresses name the sandbox's port themselves.
bool WriteEnvironmentFile(const QString& path, const QString& caFile, const QStringList& connectTo, int port)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("export D7X_EXTRA_CA_FILE=%1\nexport D7X_CONNECT_TO=%2\n")
                   .arg(ShellQuoted(caFile), ShellQuoted(connectTo.join(QLatin1Char(','))))
                   .toUtf8());
    const QString webHost = qEnvironmentVariable("D7X_HOST_LAUNCHER_WEB", ApiConstants::LauncherWebHost);
    const char* const modes[] = {"DEV", "TEST", "SANDBOX", "REAL"};
    const QString scheme = QStringLiteral("https://");
    for (int index = 0; index < kServerModeCount; ++index) {
        const QString prefix = ApiConstants::SchemePrefixes.at(index).mid(scheme.size());
        file.write(QStringLiteral("export D7X_LAUNCHER_WEB_URL_%1=%2\n")
                       .arg(QLatin1String(modes[index]),
                            ShellQuoted(QStringLiteral("https://%1%2:%3/").arg(prefix, webHost).arg(port)))
                       .toUtf8());
    }
    return file.commit();
}

// How long a stop waits for the requests being served.
constexpr int kStopWaitMs = 800;

void Say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Stop signals are taken by sigwait below, not by whichever thread they hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("d7x-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The publisher's servers on loopback: platform hosts and launcher API over HTTPS, for every mode, "
        "with stand-ins for the X and LINE APIs."));
    parser.addHelpOption();
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("State folder (CA, seed data, request log)."),
                                         QStringLiteral("folder"), DefaultStateFolder());
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed data folder used as it is (default: <state>/seed)."),
                                        QStringLiteral("folder"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption bindOption(QStringLiteral("bind"), QStringLiteral("Loopback address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption requestLogOption(
        QStringLiteral("request-log-limit"), QStringLiteral("Requests kept in memory and in the log file before the oldest go."),
        QStringLiteral("count"), QString::number(D7XSandbox::RequestRecorder::kDefaultMaxEntries));
    const QCommandLineOption packageOption(QStringLiteral("launcher-package"),
                                           QStringLiteral("Publish the built programs in this folder as launcher %1 for the self-updater.")
                                               .arg(D7XSandbox::LauncherPackageOrder().version),
                                           QStringLiteral("folder"));
    const QCommandLineOption launcherProgramOption(
        QStringLiteral("launcher-program"),
        QStringLiteral("The launcher program that package ships in place of the folder's own (build/next-launcher/D7XLauncher: "
                       "a launcher of the announced version)."),
        QStringLiteral("file"));
    parser.addOptions(
        {stateOption, seedOption, portOption, bindOption, requestLogOption, packageOption, launcherProgramOption});
    parser.process(app);

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        std::fprintf(stderr, "d7x-sandbox: --port needs a number from 0 to 65535\n");
        return 2;
    }

    bool limitOk = false;
    const int requestLogLimit = parser.value(requestLogOption).toInt(&limitOk);
    if (!limitOk || requestLogLimit < 1) {
        std::fprintf(stderr, "d7x-sandbox: --request-log-limit needs a number above 0\n");
        return 2;
    }

    D7XSandbox::SandboxState state(parser.value(stateOption), parser.value(seedOption));
    state.Recorder().SetMaxEntries(requestLogLimit);
    QString error;
    // The folder is ours before anything in it changes, until the process ends:
    // a second sandbox on a folder in use, whichever port it asks for, must
    // leave the running one's certificate and request log as they are.
    if (!state.Lock(&error)) {
        std::fprintf(stderr, "d7x-sandbox: %s\n", qUtf8Printable(error));
        return 1;
    }
    // The port next: a start refused for it leaves the folder as the last run
    // left it, its request log to be read and its certificate the one served.
    D7XSandbox::SandboxServer server(state);
    if (!server.Bind(parser.value(bindOption), port, &error)) {
        std::fprintf(stderr, "d7x-sandbox: %s\n", qUtf8Printable(error));
        return 1;
    }
    if (!state.Prepare(D7XSandbox::SandboxHosts::Instance().AllNames(), &error)) {
        std::fprintf(stderr, "d7x-sandbox: %s\n", qUtf8Printable(error));
        return 1;
    }
    if (parser.isSet(packageOption)) {
        D7XSandbox::LauncherPackageOrder order;
        order.programFolder = parser.value(packageOption);
        order.launcherProgram = parser.value(launcherProgramOption);
        if (!D7XSandbox::PublishLauncherPackage(state, order, &error)) {
            std::fprintf(stderr, "d7x-sandbox: launcher package: %s\n", qUtf8Printable(error));
            return 1;
        }
    }
    if (!server.Serve(&error)) {
        std::fprintf(stderr, "d7x-sandbox: %s\n", qUtf8Printable(error));
        return 1;
    }
    const QStringList connectTo = server.ConnectToEntries();
    if (!WriteEnvironmentFile(state.EnvironmentFile(), state.CaCertificateFile(), connectTo, server.Port()))
        std::fprintf(stderr, "d7x-sandbox: cannot write %s\n", qUtf8Printable(state.EnvironmentFile()));

    Say(QStringLiteral("d7x-sandbox: state folder %1").arg(state.Folder()));
    Say(QStringLiteral("d7x-sandbox: CA certificate %1").arg(state.CaCertificateFile()));
    Say(QStringLiteral("d7x-sandbox: program settings in %1 (source it before starting a program)").arg(state.EnvironmentFile()));
    Say(QStringLiteral("d7x-sandbox: listening on https://%1:%2").arg(parser.value(bindOption)).arg(server.Port()));

    int received = 0;
    sigwait(&stopSignals, &received);
    // Stopping waits for the requests being served; a client that keeps a
    // request going (a body that trickles in) must not keep the sandbox
    // running, so it ends within a second whatever is still being served.
    std::promise<void> stopped;
    std::thread stopping([&server, &stopped] {
        server.Stop();
        stopped.set_value();
    });
    if (stopped.get_future().wait_for(std::chrono::milliseconds(kStopWaitMs)) != std::future_status::ready) {
        Say(QStringLiteral("d7x-sandbox: stopped, requests still being served were cut off"));
        std::_Exit(0);
    }
    stopping.join();
    Say(QStringLiteral("d7x-sandbox: stopped"));
    return 0;
}
