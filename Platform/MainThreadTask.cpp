/*
 * Runs a task on the application object's thread, either directly or queued to that thread.
 */
#include "Platform/MainThreadTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace D7XPlatform {

bool RunOnMainThread(std::function<void()> task)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !task)
        return false;
    if (QThread::currentThread() == application->thread()) {
        task();
        return true;
    }
    // True here means the task was queued, not that it has run.
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

} // namespace D7XPlatform
