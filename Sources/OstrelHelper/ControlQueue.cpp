#include "OstrelHelper/ControlQueue.h"

#include "OstrelHelper/HelperLog.h"

#include <string>

namespace ostrel {

ControlQueue::ControlQueue()
    : work_(context_.get_executor()), thread_([this] {
        // A failure inside one piece of work is logged and the queue carries on: the fans must
        // stay under control (and be handed back at the end) whatever one request did.
        while (true) {
          try {
            context_.run();
            return;
          } catch (const std::exception& error) {
            HelperLog::log(std::string("control queue: ") + error.what());
          }
        }
      }) {}

ControlQueue::~ControlQueue() {
  work_.reset();
  context_.stop();
  thread_.join();
}

void ControlQueue::post(std::function<void()> work) {
  boost::asio::post(context_, std::move(work));
}

}  // namespace ostrel
