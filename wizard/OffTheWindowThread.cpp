/*
 * Keeps the window thread's event loop turning while a job works on a second thread, and brings
 * that job's message boxes back to the window thread. An error crosses as an exception_ptr,
 * rethrown on the side that waits.
 */
#include "wizard/OffTheWindowThread.h"

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <thread>

namespace kp {

void RunOffTheWindowThread(const std::function<void()>& job) {
    QEventLoop loop;
    std::exception_ptr escaped;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            escaped = std::current_exception();
        }
        // Queued, so that a job ending before exec() starts still stops the loop; a direct quit
        // would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (escaped) std::rethrow_exception(escaped);
}

void WindowThreadMessageBox::Show(const std::string& text, MessageStyle style,
                                  const std::optional<std::string>& title) {
    // A blocking queued call to one's own thread would deadlock.
    if (QThread::currentThread() == context_->thread()) return target_.Show(text, style, title);
    std::exception_ptr escaped;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                target_.Show(text, style, title);
            } catch (...) {
                escaped = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (escaped) std::rethrow_exception(escaped);
}

}  // namespace kp
