#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace ostrel {

// A serial queue: one thread running one event loop, so everything posted to it (and every timer
// on its context) runs in order, one at a time. The daemon's fan state lives on it.
class ControlQueue {
 public:
  ControlQueue();
  // Stops the loop (work still queued is dropped) and joins the thread.
  ~ControlQueue();
  ControlQueue(const ControlQueue&) = delete;
  ControlQueue& operator=(const ControlQueue&) = delete;

  void post(std::function<void()> work);

  // Runs work on the queue and waits for it; its result or exception comes back here. Must not
  // be called from the queue itself (std::logic_error).
  template <class Work>
  auto sync(Work&& work) -> decltype(work()) {
    if (onQueue()) throw std::logic_error("sync on the control queue from the control queue");
    std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
    auto result = task.get_future();
    boost::asio::post(context_, [&task] { task(); });
    return result.get();
  }

  bool onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace ostrel
