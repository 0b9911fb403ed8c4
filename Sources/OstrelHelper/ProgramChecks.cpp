#include "OstrelHelper/ProgramChecks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace ostrel {

// Everything the threads share, held by each of them as well as by the object: a thread set aside
// may end after the object is gone.
struct ProgramChecks::State {
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Queued {
    Ticket ticket = 0;
    Check check;
    std::chrono::steady_clock::duration spent{};  // by its slices so far
  };
  // The slice under way of one user's check.
  struct Slice {
    uid_t user = 0;
    Ticket ticket = 0;
    std::uint64_t thread = 0;
    TimePoint started;
    std::chrono::steady_clock::duration spentBefore{};
    bool setAside = false;
    bool givenUp = false;
    bool cancelled = false;
  };

  State(Limits chosen, Finished told, Clock clock)
      : limits(chosen),
        finished(std::move(told)),
        now(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

  const Limits limits;
  const Finished finished;
  const Clock now;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable calm;                     // a Finished call ended
  std::map<uid_t, std::deque<Queued>> queued;       // each user's checks, the one under way first
  std::map<uid_t, std::shared_ptr<Slice>> running;  // users whose slice runs now
  std::map<uid_t, std::size_t> stuck;               // users' given-up slices still under way
  std::set<uid_t> slow;                             // users whose last slice held its thread
  std::map<std::uint64_t, std::thread> serving;     // the threads that serve, by number
  std::optional<uid_t> lastServed;                  // the user whose turn was last, root aside
  Ticket lastTicket = 0;
  std::uint64_t lastThread = 0;
  std::size_t calling = 0;  // Finished calls under way
  bool stopping = false;

  void start(const std::shared_ptr<State>& self) {
    const std::uint64_t number = ++lastThread;
    serving.emplace(number, std::thread([self, number] { self->work(number); }));
  }

  // The next slice to run by the rules: absent when none may run now.
  std::optional<std::pair<uid_t, Queued>> take() {
    auto serve = [this](std::map<uid_t, std::deque<Queued>>::iterator user) {
      const uid_t uid = user->first;
      Queued next = std::move(user->second.front());
      user->second.pop_front();
      if (user->second.empty()) queued.erase(user);
      return std::make_pair(uid, std::move(next));
    };
    if (auto root = queued.find(0); root != queued.end() && !running.contains(0)) return serve(root);
    // Users whose slices are quick first, then those whose last slice held its thread.
    for (const bool slowToo : {false, true}) {
      auto user = lastServed ? queued.upper_bound(*lastServed) : queued.begin();
      for (std::size_t seen = 0; seen < queued.size(); ++seen, ++user) {
        if (user == queued.end()) user = queued.begin();
        if (running.contains(user->first) || slow.contains(user->first) != slowToo) continue;
        lastServed = user->first;
        return serve(user);
      }
    }
    return std::nullopt;
  }

  void work(std::uint64_t number) {
    std::unique_lock lock(mutex);
    for (;;) {
      std::optional<std::pair<uid_t, Queued>> next;
      wake.wait(lock, [&] { return stopping || (next = take()).has_value(); });
      if (!next) return;
      auto& [user, check] = *next;
      auto slice = std::make_shared<Slice>();
      slice->user = user;
      slice->ticket = check.ticket;
      slice->thread = number;
      slice->started = now();
      slice->spentBefore = check.spent;
      running[user] = slice;
      lock.unlock();
      const bool more = check.check();
      const auto ended = now();
      lock.lock();
      check.spent += ended - slice->started;
      if (!slice->setAside) slow.erase(user);
      bool told = false;
      if (slice->givenUp) {
        // Given up while it ran: its user's turn was handed on then.
        if (auto count = stuck.find(user); count != stuck.end() && --count->second == 0) stuck.erase(count);
      } else {
        running.erase(user);
        if (!slice->cancelled && !stopping) {
          // A check under way goes on before the user's later ones, at the user's next turn.
          if (more) {
            queued[user].push_front(std::move(check));
          } else if (finished) {
            told = true;
            ++calling;
          }
        }
      }
      const bool retire = slice->setAside || stopping;
      lock.unlock();
      const Ticket ticket = check.ticket;
      next.reset();  // what a finished or dropped check holds goes before the next slice starts
      if (told) finished(ticket);
      lock.lock();
      if (told) {
        --calling;
        calm.notify_all();
      }
      wake.notify_all();
      if (retire) return;
    }
  }

  // The thread of `slice` serves no more (its slice holds it); another takes its place.
  void setAside(Slice& slice, const std::shared_ptr<State>& self) {
    slice.setAside = true;
    slow.insert(slice.user);
    if (auto thread = serving.find(slice.thread); thread != serving.end()) {
      thread->second.detach();
      serving.erase(thread);
    }
    if (!stopping) start(self);
  }
};

ProgramChecks::ProgramChecks(Limits limits, Finished finished, Clock clock)
    : state_(std::make_shared<State>(limits, std::move(finished), std::move(clock))) {
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < limits.threads; ++i) state_->start(state_);
}

ProgramChecks::~ProgramChecks() {
  std::map<uid_t, std::deque<State::Queued>> dropped;
  std::map<std::uint64_t, std::thread> serving;
  {
    std::unique_lock lock(state_->mutex);
    // From here no slice that ends tells anybody: a thread set aside may end after this object.
    state_->stopping = true;
    dropped.swap(state_->queued);
    state_->calm.wait(lock, [&] { return state_->calling == 0; });
    serving.swap(state_->serving);
  }
  state_->wake.notify_all();
  for (auto& [number, thread] : serving) thread.join();
}

ProgramChecks::Ticket ProgramChecks::add(uid_t user, Check check) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(state_->mutex);
    ticket = ++state_->lastTicket;
    if (state_->stopping) return ticket;
    state_->queued[user].push_back({ticket, std::move(check), {}});
  }
  state_->wake.notify_one();
  return ticket;
}

void ProgramChecks::cancel(Ticket ticket) {
  Check dropped;  // what it holds goes after the lock is left, before this returns
  std::lock_guard lock(state_->mutex);
  auto& queued = state_->queued;
  for (auto user = queued.begin(); user != queued.end(); ++user) {
    auto& checks = user->second;
    auto found = std::find_if(checks.begin(), checks.end(),
                              [&](const State::Queued& check) { return check.ticket == ticket; });
    if (found == checks.end()) continue;
    dropped = std::move(found->check);
    checks.erase(found);
    if (checks.empty()) queued.erase(user);
    return;
  }
  for (auto& [user, slice] : state_->running) {
    if (slice->ticket == ticket) slice->cancelled = true;
  }
}

std::vector<ProgramChecks::GivenUp> ProgramChecks::watch() {
  std::vector<GivenUp> given;
  std::vector<Check> dropped;  // destroyed after the lock is left
  {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    const auto now = state.now();
    for (auto at = state.running.begin(); at != state.running.end();) {
      State::Slice& slice = *at->second;
      const auto running = now - slice.started;
      if (slice.spentBefore + running >= state.limits.longest) {
        if (!slice.setAside) state.setAside(slice, state_);
        slice.givenUp = true;
        state.stuck[at->first] += 1;
        given.push_back({slice.ticket, Ending::overdue});
        at = state.running.erase(at);
        continue;
      }
      if (!slice.setAside && running >= state.limits.held) state.setAside(slice, state_);
      ++at;
    }
    for (const auto& [user, count] : state.stuck) {
      auto waiting = state.queued.find(user);
      if (count < state.limits.stuckPerUser || waiting == state.queued.end()) continue;
      for (auto& check : waiting->second) {
        given.push_back({check.ticket, Ending::userStuck});
        dropped.push_back(std::move(check.check));
      }
      state.queued.erase(waiting);
    }
  }
  state_->wake.notify_all();
  return given;
}

std::size_t ProgramChecks::stuck(uid_t user) const {
  std::lock_guard lock(state_->mutex);
  auto count = state_->stuck.find(user);
  return count == state_->stuck.end() ? 0 : count->second;
}

bool ProgramChecks::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->queued.empty() && state_->running.empty();
}

}  // namespace ostrel
