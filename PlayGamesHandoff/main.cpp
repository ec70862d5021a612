#include "Source/D7XHttpPolicy.h"
#include "Platform/DisplayServer.h"

#include <QApplication>

// The hand-off program keeps no event log: it reports its progress on an
// optional console.
int main(int argc, char* argv[])
{
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    return 0;
}
