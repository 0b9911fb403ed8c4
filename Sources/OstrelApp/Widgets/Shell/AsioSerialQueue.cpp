#include "OstrelApp/Widgets/Shell/AsioSerialQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <pthread.h>

#include <atomic>
#include <thread>

namespace ostrel {
namespace {

std::chrono::steady_clock::duration span(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

struct AsioSerialQueue::Context {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread;
};

namespace {

struct RepeatingTimer : MonitorLoop::Timer {
  struct State {
    explicit State(boost::asio::io_context& context) : timer(context) {}
    boost::asio::steady_timer timer;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state;
  ~RepeatingTimer() override {
    state->cancelled = true;
    auto keep = state;
    boost::asio::post(state->timer.get_executor(), [keep] { keep->timer.cancel(); });
  }
};

void arm(std::shared_ptr<RepeatingTimer::State> state, std::chrono::steady_clock::duration wait,
         std::chrono::steady_clock::duration period, std::shared_ptr<std::function<void()>> tick) {
  state->timer.expires_after(wait);
  state->timer.async_wait([state, period, tick](const boost::system::error_code& error) {
    if (error || state->cancelled) return;
    (*tick)();
    if (!state->cancelled) arm(state, period, period, tick);
  });
}

}  // namespace

AsioSerialQueue::AsioSerialQueue(std::string label) : context_(std::make_shared<Context>()) {
  auto context = context_;
  context_->thread = std::thread([context, label] {
    ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
    context->context.run();
  });
}

AsioSerialQueue::~AsioSerialQueue() {
  context_->guard.reset();
  context_->context.stop();
  context_->thread.join();
}

void AsioSerialQueue::async(std::function<void()> work) {
  boost::asio::post(context_->context, std::move(work));
}

void AsioSerialQueue::after(double seconds, std::function<void()> work) {
  auto timer = std::make_shared<boost::asio::steady_timer>(context_->context, span(seconds));
  timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& error) {
    if (!error) work();
  });
}

std::unique_ptr<MonitorLoop::Timer> AsioSerialQueue::repeat(double first, double period, double,
                                                            std::function<void()> tick) {
  auto timer = std::make_unique<RepeatingTimer>();
  timer->state = std::make_shared<RepeatingTimer::State>(context_->context);
  auto state = timer->state;
  auto shared = std::make_shared<std::function<void()>>(std::move(tick));
  boost::asio::post(context_->context,
                    [state, shared, first, period] { arm(state, span(first), span(period), shared); });
  return timer;
}

QueueFactory AsioSerialQueue::factory() {
  return [](const std::string& label) { return std::make_unique<AsioSerialQueue>(label); };
}

}  // namespace ostrel
