#include "tests/Source/Widget/LogInTestEnvironment.h"

#include "Source/D7XHttpPolicy.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>

#include <memory>

namespace D7XTest {
namespace {

std::unique_ptr<SandboxProcess>& Instance()
{
    static std::unique_ptr<SandboxProcess> sandbox;
    return sandbox;
}

} // namespace

bool LogInTestEnvironment::Start()
{
    D7XHttpPolicy::GlobalInit();
    Instance() = std::make_unique<SandboxProcess>();
    // Ended while the application object still exists.
    qAddPostRoutine(&LogInTestEnvironment::Stop);
    if (!Instance()->Start())
        return false;
    // The launcher's requests and the headless browser (a child process) both
    // take the policy's settings; the child from the environment.
    qputenv("D7X_EXTRA_CA_FILE", Instance()->caFile().toUtf8());
    qputenv("D7X_CONNECT_TO", Instance()->connectTo().join(QLatin1Char(',')).toUtf8());
    qputenv("D7X_URL_OPENER", (SandboxToolDir() + QStringLiteral("/d7x-headless-browser")).toUtf8());
    qputenv("D7X_HEADLESS_BROWSER_LOG", BrowserLog().toUtf8());
    if (!D7XHttpPolicy::Configure(D7XHttpPolicy::FromEnvironment()))
        return false;
    return BrowserTestEnvironment::TrustCa(Instance()->caFile(), QStringLiteral("d7x-sandbox-ca"));
}

void LogInTestEnvironment::Stop()
{
    Instance().reset();
}

SandboxProcess& LogInTestEnvironment::Sandbox()
{
    return *Instance();
}

QString LogInTestEnvironment::BrowserLog()
{
    return BrowserTestEnvironment::HomeFolder() + QStringLiteral("/headless-browser.log");
}

} // namespace D7XTest
