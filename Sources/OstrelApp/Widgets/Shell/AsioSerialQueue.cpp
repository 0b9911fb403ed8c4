/*
 * Runs posted work, delayed work and repeating ticks on one thread that drives an io_context, so
 * no two of them overlap. The thread starts with the queue and is joined when the queue is
 * destroyed.
 */
#include "OstrelApp/Widgets/Shell/AsioSerialQueue.h"

#include "OstrelApp/Widgets/Shell/AsioRepeatingTimer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <pthread.h>

#include <thread>

namespace ostrel {
namespace {

// Negative delays become zero.
std::chrono::steady_clock::duration delaySpan(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

struct AsioSerialQueue::Context {
  boost::asio::io_context context;
  // Keeps run() from returning while the queue is idle; without it the thread would end before the
  // first work arrived.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread;
};

AsioSerialQueue::AsioSerialQueue(std::string label) : context_(std::make_shared<Context>()) {
  auto context = context_;
  // Linux allows thread names of 15 bytes plus the terminating zero and refuses longer ones, so
  // the label is cut.
  context_->thread = std::thread([context, label] {
    ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
    context->context.run();
  });
}

// Must run on another thread, as a thread cannot join itself. Without stop(), the join would wait
// for all queued work and pending timers.
AsioSerialQueue::~AsioSerialQueue() {
  context_->guard.reset();
  context_->context.stop();
  context_->thread.join();
}

void AsioSerialQueue::async(std::function<void()> work) {
  boost::asio::post(context_->context, std::move(work));
}

void AsioSerialQueue::after(double seconds, std::function<void()> work) {
  auto timer = std::make_shared<boost::asio::steady_timer>(context_->context, delaySpan(seconds));
  // The handler holds the timer; otherwise it would be destroyed on return and its wait cancelled.
  timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& error) {
    if (!error) work();
  });
}

std::unique_ptr<MonitorLoop::Timer> AsioSerialQueue::repeat(double first, double period, double,
                                                            std::function<void()> tick) {
  return AsioRepeatingTimer::start(context_->context, first, period, std::move(tick));
}

QueueFactory AsioSerialQueue::factory() {
  return [](const std::string& label) { return std::make_unique<AsioSerialQueue>(label); };
}

}  // namespace ostrel
