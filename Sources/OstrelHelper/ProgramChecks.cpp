#include "OstrelHelper/ProgramChecks.h"

#include <algorithm>

namespace ostrel {

ProgramChecks::ProgramChecks(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ProgramChecks::~ProgramChecks() {
  std::map<uid_t, std::deque<Queued>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queued_);
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

ProgramChecks::Ticket ProgramChecks::add(uid_t user, Check check) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = ++lastTicket_;
    if (stopping_) return ticket;
    queued_[user].push_back({ticket, std::move(check)});
  }
  wake_.notify_one();
  return ticket;
}

void ProgramChecks::cancel(Ticket ticket) {
  Check dropped;  // what it holds goes after the lock is left, before this returns
  std::lock_guard lock(mutex_);
  for (auto user = queued_.begin(); user != queued_.end(); ++user) {
    auto& checks = user->second;
    auto found = std::find_if(checks.begin(), checks.end(), [&](const Queued& queued) { return queued.ticket == ticket; });
    if (found == checks.end()) continue;
    dropped = std::move(found->check);
    checks.erase(found);
    if (checks.empty()) queued_.erase(user);
    return;
  }
  if (std::any_of(running_.begin(), running_.end(), [&](const auto& running) { return running.second == ticket; }))
    cancelled_.insert(ticket);
}

std::optional<std::pair<uid_t, ProgramChecks::Queued>> ProgramChecks::take() {
  auto serve = [this](std::map<uid_t, std::deque<Queued>>::iterator user) {
    const uid_t uid = user->first;
    Queued next = std::move(user->second.front());
    user->second.pop_front();
    if (user->second.empty()) queued_.erase(user);
    running_.emplace(uid, next.ticket);
    return std::make_pair(uid, std::move(next));
  };
  if (auto root = queued_.find(0); root != queued_.end() && !running_.contains(0)) return serve(root);
  auto user = lastServed_ ? queued_.upper_bound(*lastServed_) : queued_.begin();
  for (std::size_t seen = 0; seen < queued_.size(); ++seen, ++user) {
    if (user == queued_.end()) user = queued_.begin();
    if (running_.contains(user->first)) continue;
    lastServed_ = user->first;
    return serve(user);
  }
  return std::nullopt;
}

void ProgramChecks::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<std::pair<uid_t, Queued>> next;
    wake_.wait(lock, [&] { return stopping_ || (next = take()).has_value(); });
    if (!next) return;
    auto& [user, queued] = *next;
    lock.unlock();
    const bool more = queued.check();
    lock.lock();
    running_.erase(user);
    const bool cancelled = cancelled_.erase(queued.ticket) != 0;
    // A check under way goes on before the user's later ones, at the user's next turn.
    if (more && !cancelled && !stopping_) queued_[user].push_front(std::move(queued));
    if (stopping_) return;
    lock.unlock();
    next.reset();  // what a finished or cancelled check holds goes before the next slice starts
    lock.lock();
    wake_.notify_all();
  }
}

}  // namespace ostrel
