#include "Source/D7XLauncherStartup.h"
#include "Source/Widget/D7XMainControlWg.h"

#include <QWidget>

// The launcher's entry: every start-up step lives in D7XLauncherStartup; main
// only names the controller it builds.
int main(int argc, char* argv[])
{
    D7XLauncherStartup::Controller controller;
    controller.create = [] { return new D7XMainControlWg(); };
    controller.handleLaunchRequest = [](QWidget* c, const D7XLaunchRequest& r) {
        static_cast<D7XMainControlWg*>(c)->HandleLaunchRequest(r.mode, r.command, r.gameId, r.sessionToken,
                                                              r.gpgBypass);
    };
    return D7XLauncherStartup::Run(argc, argv, controller);
}
