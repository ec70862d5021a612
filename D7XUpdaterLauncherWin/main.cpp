#include "Source/D7XFileLog.h"

#include "Source/D7XHttpPolicy.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::Updater);
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    QApplication app(argc, argv);
    D7XFileLog::GetInstance()->Log(__func__, __FILE__, __LINE__, "Drevix updater started");
    return 0;
}
