#include "OstrelHelper/ControlQueue.h"

namespace ostrel {

ControlQueue::ControlQueue() : work_(context_.get_executor()), thread_([this] { context_.run(); }) {}

ControlQueue::~ControlQueue() {
  work_.reset();
  context_.stop();
  thread_.join();
}

void ControlQueue::post(std::function<void()> work) { boost::asio::post(context_, std::move(work)); }

}  // namespace ostrel
