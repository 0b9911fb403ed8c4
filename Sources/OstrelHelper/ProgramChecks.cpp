#include "OstrelHelper/ProgramChecks.h"

#include <utility>

namespace ostrel {

ProgramChecks::ProgramChecks(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ProgramChecks::~ProgramChecks() {
  std::map<uid_t, std::deque<std::function<void()>>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queued_);
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ProgramChecks::add(uid_t user, std::function<void()> check) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queued_[user].push_back(std::move(check));
  }
  wake_.notify_one();
}

std::optional<std::pair<uid_t, std::function<void()>>> ProgramChecks::take() {
  if (queued_.empty()) return std::nullopt;
  auto start = lastServed_ ? queued_.upper_bound(*lastServed_) : queued_.begin();
  for (std::size_t seen = 0; seen < queued_.size(); ++seen, ++start) {
    if (start == queued_.end()) start = queued_.begin();
    if (running_.count(start->first) != 0) continue;
    uid_t user = start->first;
    std::function<void()> check = std::move(start->second.front());
    start->second.pop_front();
    if (start->second.empty()) queued_.erase(start);
    running_.insert(user);
    lastServed_ = user;
    return std::make_pair(user, std::move(check));
  }
  return std::nullopt;
}

void ProgramChecks::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<std::pair<uid_t, std::function<void()>>> next;
    wake_.wait(lock, [&] { return stopping_ || (next = take()).has_value(); });
    if (stopping_ && !next) return;
    if (stopping_) {
      running_.erase(next->first);
      return;
    }
    lock.unlock();
    next->second();
    next->second = nullptr;  // what the check holds goes before the next one starts
    lock.lock();
    running_.erase(next->first);
    // The user's next check, or one another thread passed over for this user, may run now.
    wake_.notify_all();
  }
}

}  // namespace ostrel
