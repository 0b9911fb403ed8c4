/*
 * Routes work to Qt's event loop, one sampler thread or two worker threads. The onMain, onSampler
 * and onWorker calls queue their work and return without waiting for it.
 */
#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"

#include "OstrelApp/Widgets/Shell/AsioRepeatingTimer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <thread>

namespace ostrel {

// Member order matters: the thread starts running `sampler` as it is constructed, so the context
// and the guard, which keeps run() from returning while idle, come first.
struct QtMonitorLoop::Queues {
  boost::asio::io_context sampler;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{sampler.get_executor()};
  std::thread samplerThread{[this] { sampler.run(); }};
  boost::asio::thread_pool workers{2};

  ~Queues() {
    // Stopping drops work that has not started; the joins wait for what is running. Destroying
    // this from one of its own threads would make that thread wait for itself.
    guard.reset();
    sampler.stop();
    samplerThread.join();
    workers.stop();
    workers.join();
  }
};

namespace {

// Destroying the handle stops the timer at once; the object itself goes later, since the handle
// may be dropped from inside the timer's own tick.
struct MainTimer : MonitorLoop::Timer {
  // Becomes null if the application, its parent, deletes the timer first.
  QPointer<QTimer> timer;
  ~MainTimer() override {
    if (!timer) return;
    timer->stop();
    timer->deleteLater();
  }
};

}  // namespace

QtMonitorLoop::QtMonitorLoop() : queues_(std::make_unique<Queues>()) {}

QtMonitorLoop::~QtMonitorLoop() = default;

MonitorLoop::TimePoint QtMonitorLoop::now() const {
  return std::chrono::system_clock::now();
}

void QtMonitorLoop::onMain(std::function<void()> work) {
  // Queued even when called on the main thread, so `work` never runs inside the caller.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtMonitorLoop::onSampler(std::function<void()> work) {
  boost::asio::post(queues_->sampler, std::move(work));
}

void QtMonitorLoop::onWorker(std::function<void()> work) {
  boost::asio::post(queues_->workers, std::move(work));
}

void QtMonitorLoop::afterOnMain(double seconds, std::function<void()> work) {
  // Whole milliseconds, the rest cut off: 0.25 s gives 250, 0.0004 s gives 0.
  QTimer::singleShot(static_cast<int>(seconds * 1000), QCoreApplication::instance(), std::move(work));
}

std::unique_ptr<MonitorLoop::Timer> QtMonitorLoop::repeatOnSampler(double period, double,
                                                                   std::function<void()> tick) {
  return AsioRepeatingTimer::start(queues_->sampler, 0, period, std::move(tick));  // the first tick at once
}

std::unique_ptr<MonitorLoop::Timer> QtMonitorLoop::repeatOnMain(double period, std::function<void()> tick) {
  auto timer = std::make_unique<MainTimer>();
  timer->timer = new QTimer(QCoreApplication::instance());
  timer->timer->setInterval(static_cast<int>(period * 1000));
  // With the timer as context, the connection and `tick` go when the timer is deleted.
  QObject::connect(timer->timer, &QTimer::timeout, timer->timer, std::move(tick));
  timer->timer->start();
  return timer;
}

}  // namespace ostrel
