#include "OstrelHelper/CheckThreads.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// A slice of an admission reads for about this long, a piece at a time: long enough that taking
// turns costs little, short enough that root's caller and a user's newly arrived one start reading
// almost at once, however many checks are under way. A piece is one read (verifyProgram), after
// which the check's time limit is looked at.
constexpr auto checkSlice = std::chrono::milliseconds(5);
constexpr std::size_t checkPiece = std::size_t{64} << 10;

// What an admission waits on at a given moment, for the words of one given up there.
enum class Waits { identifying, opening, measuring, reading, validating };

// What a caller's admission works on, on the checks' threads, a slice at a time (never two at
// once): the caller as the kernel named it, and its admission. What the watching thread reads of it
// while a slice runs is atomic; the rest is read only once its last slice has returned.
struct Admitting {
  LocalSocket::Credentials caller;
  CodeRequirement requirement;
  AdmissionSteps steps;
  ProgramChecks::Clock clock;
  std::chrono::milliseconds longest = longestProgramCheck;
  PeerAdmission admission;
  std::optional<std::string> refusal;  // once the check is over: why the caller is refused
  std::atomic<bool> begun{false};
  std::atomic<Waits> waits{Waits::identifying};
  std::atomic<std::uint64_t> advanced{0};  // pieces of its program read so far

  // One slice: identifying the caller and opening its program first, then reading it for about
  // checkSlice, then the rest of its admission. True while there is more to do.
  bool step() {
    if (!begun.exchange(true)) {
      admission = beginAdmission(caller, requirement, [this](AdmissionStep at, const PeerIdentity& peer) {
        waits = at == AdmissionStep::opening     ? Waits::opening
                : at == AdmissionStep::measuring ? Waits::measuring
                                                 : Waits::reading;
        if (steps) steps(at, peer);
      });
      if (clock) admission.clock = clock;
      // The reading ends at the checks' own limit, not at a limit of its own.
      admission.timeLimit = longest;
      waits = Waits::reading;
      if (admission.verifying()) return true;
    }
    const auto until = Clock::now() + checkSlice;
    while (admission.verifying() && verifyProgram(admission, checkPiece)) {
      advanced.fetch_add(1, std::memory_order_relaxed);
      if (Clock::now() >= until) return true;
    }
    waits = Waits::validating;
    refusal = finishAdmission(admission, requirement);
    return false;
  }
};

// A check of an admitted caller before one of its requests.
struct Rechecking {
  PeerIdentity peer;
  std::function<void(const PeerIdentity&)> hook;
  std::optional<std::string> refusal;

  bool step() {
    if (hook) hook(peer);
    refusal = recheckPeer(peer);
    return false;
  }
};

std::string tookLonger(const char* what, std::chrono::milliseconds limit) {
  return fmt::format("{} took longer than {} s", what,
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

struct CheckThreads::State {
  struct Work {
    uid_t user = 0;
    bool admission = true;
    ProgramChecks::Ticket inner = 0;
    bool released = false;
    std::shared_ptr<Admitting> admitting = nullptr;
    std::shared_ptr<Rechecking> rechecking = nullptr;
    Clock::time_point added = {};
    Clock::time_point lastTold = {};
    std::uint64_t seenAdvanced = 0;
  };

  State(Limits chosen, Requirement required, Told tell)
      : limits(std::move(chosen)), requirement(std::move(required)), told(std::move(tell)) {
    if (!limits.clock) limits.clock = [] { return Clock::now(); };
  }

  Limits limits;
  Requirement requirement;
  Told told;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  Ticket lastTicket = 0;
  std::map<Ticket, Work> works;
  std::map<ProgramChecks::Ticket, Ticket> admissionTickets;
  std::map<ProgramChecks::Ticket, Ticket> recheckTickets;
  std::map<uid_t, std::size_t> released;  // admissions left running by callers who hung up
  std::unique_ptr<ProgramChecks> admissions;
  std::unique_ptr<ProgramChecks> rechecks;
  std::thread watching;

  // The outcome of a check that ended by itself, on the thread of its last slice.
  void finished(bool admission, ProgramChecks::Ticket inner) {
    std::optional<Outcome> outcome;
    {
      std::lock_guard lock(mutex);
      auto& tickets = admission ? admissionTickets : recheckTickets;
      auto found = tickets.find(inner);
      if (stopping || found == tickets.end()) return;
      const Ticket ticket = found->second;
      tickets.erase(found);
      Work work = std::move(works.at(ticket));
      works.erase(ticket);
      if (work.released) {
        forget(work);
        return;
      }
      outcome.emplace();
      outcome->ticket = ticket;
      if (admission) {
        Admitting& admitting = *work.admitting;
        outcome->peer = std::move(admitting.admission.identity);
        outcome->kind = admitting.refusal || !outcome->peer ? Outcome::Kind::refused : Outcome::Kind::admitted;
        if (outcome->kind == Outcome::Kind::refused)
          outcome->refusal = admitting.refusal.value_or("peer could not be identified");
      } else {
        outcome->kind = work.rechecking->refusal ? Outcome::Kind::refused : Outcome::Kind::passed;
        outcome->refusal = work.rechecking->refusal.value_or("");
      }
    }
    told(std::move(*outcome));
  }

  void forget(const Work& work) {
    if (!work.released) return;
    if (auto count = released.find(work.user); count != released.end() && --count->second == 0)
      released.erase(count);
  }

  // Why a check given up at its limit was given up, in the caller's refusal.
  std::string overdue(const Work& work) const {
    if (!work.admission) return tookLonger("checking it again", limits.longest);
    switch (work.admitting->waits.load()) {
      case Waits::identifying: return tookLonger("identifying it", limits.longest);
      case Waits::opening: return tookLonger("opening its program", limits.longest);
      case Waits::measuring: return tookLonger("reading its program's attributes", limits.longest);
      case Waits::reading: break;
      case Waits::validating: return tookLonger("reading its process's memory", limits.longest);
    }
    return tookLonger("reading its program", limits.longest);
  }

  // One look at the checks under way: the outcomes of those given up, and of admissions that read
  // on. Called with the lock held; it is let go while the checks are watched.
  std::vector<Outcome> look(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::vector<std::pair<bool, ProgramChecks::GivenUp>> given;
    for (const auto& up : admissions->watch()) given.emplace_back(true, up);
    for (const auto& up : rechecks->watch()) given.emplace_back(false, up);
    lock.lock();
    std::vector<Outcome> outcomes;
    for (const auto& [admission, up] : given) {
      auto& tickets = admission ? admissionTickets : recheckTickets;
      auto found = tickets.find(up.ticket);
      if (found == tickets.end()) continue;
      const Ticket ticket = found->second;
      tickets.erase(found);
      Work work = std::move(works.at(ticket));
      works.erase(ticket);
      forget(work);
      if (work.released) continue;
      Outcome outcome{.ticket = ticket, .kind = Outcome::Kind::refused};
      outcome.refusal =
          up.why == ProgramChecks::Ending::overdue
              ? overdue(work)
              : fmt::format("{} checks of its user's programs, given up at their limit, still wait on them",
                            (admission ? admissions : rechecks)->stuck(work.user));
      outcomes.push_back(std::move(outcome));
    }
    // A caller waits while its user's program is read on: its own check's, or one ahead of it (the
    // check a caller that hung up left running, whose result it will find).
    const auto now = limits.clock();
    std::set<uid_t> reading;
    for (auto& [ticket, work] : works) {
      if (!work.admission) continue;
      const std::uint64_t advanced = work.admitting->advanced.load(std::memory_order_relaxed);
      if (advanced != work.seenAdvanced) reading.insert(work.user);
      work.seenAdvanced = advanced;
    }
    for (auto& [ticket, work] : works) {
      if (!work.admission || work.released || !reading.contains(work.user) ||
          now - work.added < limits.checkingEvery || now - work.lastTold < limits.checkingEvery)
        continue;
      work.lastTold = now;
      outcomes.push_back({.ticket = ticket, .kind = Outcome::Kind::checking});
    }
    return outcomes;
  }

  // While checks are under way, looks at them every `Limits::watch`.
  void watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (works.empty()) {
        wake.wait(lock, [&] { return stopping || !works.empty(); });
        continue;
      }
      wake.wait_for(lock, limits.watch, [&] { return stopping; });
      if (stopping) break;
      std::vector<Outcome> outcomes = look(lock);
      if (outcomes.empty()) continue;
      lock.unlock();
      for (auto& outcome : outcomes) told(std::move(outcome));
      lock.lock();
    }
  }

  Ticket add(Work work, ProgramChecks::Check check) {
    std::lock_guard lock(mutex);
    const Ticket ticket = ++lastTicket;
    work.added = limits.clock();
    work.lastTold = work.added;
    auto& checks = work.admission ? *admissions : *rechecks;
    // Added under the lock: the check's end, told on another thread, finds its ticket.
    work.inner = checks.add(work.user, std::move(check));
    (work.admission ? admissionTickets : recheckTickets).emplace(work.inner, ticket);
    works.emplace(ticket, std::move(work));
    wake.notify_all();
    return ticket;
  }
};

CheckThreads::CheckThreads(Limits limits, Requirement requirement, Told told)
    : state_(std::make_shared<State>(std::move(limits), std::move(requirement), std::move(told))) {
  State& state = *state_;
  auto made = [&](std::size_t threads, bool admission) {
    return std::make_unique<ProgramChecks>(
        ProgramChecks::Limits{.threads = threads,
                              .held = state.limits.held,
                              .longest = state.limits.longest,
                              .stuckPerUser = state.limits.stuckPerUser},
        [state = &state, admission](ProgramChecks::Ticket inner) { state->finished(admission, inner); },
        state.limits.clock);
  };
  state.admissions = made(state.limits.threads, true);
  state.rechecks = made(state.limits.recheckThreads, false);
  state.watching = std::thread([state = &state] { state->watch(); });
}

CheckThreads::~CheckThreads() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->watching.join();
  // No check tells of its end once these are gone (they wait for the endings being told).
  state_->admissions.reset();
  state_->rechecks.reset();
}

CallerChecks::Ticket CheckThreads::admit(const LocalSocket::Credentials& caller) {
  auto admitting = std::make_shared<Admitting>();
  admitting->caller = caller;
  admitting->requirement = state_->requirement();
  admitting->steps = state_->limits.steps;
  admitting->clock = state_->limits.clock;
  admitting->longest = state_->limits.longest;
  State::Work work{.user = caller.uid, .admission = true, .admitting = admitting};
  return state_->add(std::move(work), [admitting] { return admitting->step(); });
}

CallerChecks::Ticket CheckThreads::recheck(const PeerIdentity& peer) {
  auto rechecking = std::make_shared<Rechecking>();
  rechecking->peer = peer;
  rechecking->hook = state_->limits.rechecking;
  State::Work work{.user = peer.uid, .admission = false, .rechecking = rechecking};
  return state_->add(std::move(work), [rechecking] { return rechecking->step(); });
}

void CheckThreads::release(Ticket ticket) {
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  auto found = state.works.find(ticket);
  if (found == state.works.end() || found->second.released) return;
  State::Work& work = found->second;
  const auto count = state.released.find(work.user);
  const std::size_t left = count == state.released.end() ? 0 : count->second;
  if (work.admission && work.admitting->begun && left < state.limits.released) {
    work.released = true;
    state.released[work.user] += 1;
    return;
  }
  (work.admission ? state.admissionTickets : state.recheckTickets).erase(work.inner);
  (work.admission ? state.admissions : state.rechecks)->cancel(work.inner);
  state.works.erase(found);
}

std::size_t CheckThreads::stuck(uid_t user) const {
  return state_->admissions->stuck(user);
}

}  // namespace ostrel
