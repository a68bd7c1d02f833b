#include "platform/events/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <exception>

namespace plenvo {

bool IsUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no other thread to hand work to.
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnUiThread(std::function<void()> fn)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            // An exception must not unwind through the event loop.
            try {
                fn();
            } catch (const std::exception& e) {
                qWarning("Queued UI call failed: %s", e.what());
            } catch (...) {
                qWarning("Queued UI call failed");
            }
        },
        Qt::QueuedConnection);
}

void RunOnUiThreadAndWait(const std::function<void()>& fn)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // The caller sees the failure on its own thread.
    if (error)
        std::rethrow_exception(error);
}

} // namespace plenvo
