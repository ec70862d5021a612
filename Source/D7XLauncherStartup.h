#pragma once

#include "Source/D7XLaunchRequest.h"

#include <QObject>

#include <functional>

class QWidget;

// The launcher's start-up and shut-down, step by step, as main runs them: the
// command line and its replay, single instance and wake-up, pending updater
// files, the latest-version check and the hand-over to the self-updater, crash
// reporting, the browser engine, fonts and style, the controller, the event
// loop and the quit handler.
namespace D7XLauncherStartup {

// What the start-up needs of the application controller. main supplies it, so
// this library does not depend on the windows.
struct Controller
{
    // Builds the controller (its windows start hidden); never deleted.
    std::function<QWidget*()> create;
    // Hands a launch request to it (from the command line or a second instance).
    std::function<void(QWidget* controller, const D7XLaunchRequest& request)> handleLaunchRequest;
};

// Exit code when the browser engine cannot start.
inline constexpr int kExitBrowserEngineFailed = 2;
// Exit code of a second instance whose message the running launcher did not take.
inline constexpr int kExitNotDelivered = 1;

int Run(int argc, char** argv, const Controller& controller);

} // namespace D7XLauncherStartup

// A translation context only: the Play Games hand-off looks its dialog texts up
// under this class name, and the launcher keeps the context alive alongside.
class D7XGpgGuard : public QObject
{
    Q_OBJECT
};
