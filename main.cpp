#include "Source/Constants/D7XVersion.h"
#include "Source/D7XFileLog.h"

#include "Source/D7XHttpPolicy.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::Launcher);
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    QApplication app(argc, argv);
    D7XLOG("Drevix Launcher %s started", D7X_LAUNCHER_VERSION);
    return 0;
}
