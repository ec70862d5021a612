#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/Source/Widget/LogInTestEnvironment.h"

#include <QByteArray>

#include <cstdio>

// Between the application object and the engine's start, the sandbox starts
// and the engine is told to trust and reach it.
int main(int argc, char** argv)
{
    return D7XTest::RunBrowserTestMain(argc, argv, [] {
        if (!D7XTest::LogInTestEnvironment::Start()) {
            std::fprintf(stderr, "the sandbox did not start\n");
            return false;
        }
        // The engine reaches the sandbox's hosts on its port, as libcurl does
        // through connect-to; certificates are still checked against the names.
        // Qt reads the flags variable with quotes, so the rule keeps its blanks.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += " \"--host-resolver-rules=MAP *.localhost:443 127.0.0.1:" +
                 QByteArray::number(D7XTest::LogInTestEnvironment::Sandbox().port()) + "\"";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        return true;
    });
}
