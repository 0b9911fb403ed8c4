#pragma once

#include "OstrelHelper/CallerChecks.h"
#include "OstrelHelper/ProgramChecks.h"
#include "Platform/CodeSigning/CodeRequirement.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace ostrel {

// The callers' checks on threads of this process: admissions on one ProgramChecks (root's first,
// then users in turn, a slice of a few milliseconds of reading at a time), the checks before each
// request on another, so that a request of an admitted caller never waits behind a program being
// read. A thread of their own watches them a few times a second while any is under way: it sets
// aside threads held in the kernel, gives up checks at their limit (the refusal says what the
// check waited on: opening the program, its attributes, reading it, the process's memory), and
// tells the callers that wait while their user's program is read on, their own check's or one
// ahead of it (`checking`).
//
// A caller that hangs up while its program is being read leaves its check running to its end, so
// that the program is read once however often its caller gives up and tries again (the result is
// remembered, VerifiedPrograms); a user has at most `Limits::released` such checks, and one past
// that, or one whose reading has not begun, is dropped.
class CheckThreads : public CallerChecks {
 public:
  using Requirement = std::function<CodeRequirement()>;

  struct Limits {
    // Threads that read callers' programs; none leaves every admission waiting (how a test holds
    // callers in their check). The checks before requests have threads of their own.
    std::size_t threads = 2;
    std::size_t recheckThreads = 2;
    // When a check's thread counts as held in the kernel and is replaced, when the check is given
    // up, and how many given-up checks still waiting a user may have (ProgramChecks::Limits).
    std::chrono::milliseconds held = std::chrono::seconds(1);
    std::chrono::milliseconds longest = longestProgramCheck;
    std::size_t stuckPerUser = 2;
    // Admissions a user's callers left running by hanging up.
    std::size_t released = 2;
    // How often the checks under way are looked at, and how often an admission that reads on is
    // told of.
    std::chrono::milliseconds watch = std::chrono::milliseconds(250);
    std::chrono::milliseconds checkingEvery = std::chrono::seconds(1);
    // The clock the limits are told by, what is called before each step of an admission that asks
    // the program's file system (beginAdmission), and before each check of an admitted caller:
    // seams for tests.
    ProgramChecks::Clock clock{};
    AdmissionSteps steps{};
    std::function<void(const PeerIdentity& peer)> rechecking{};
  };

  CheckThreads(Limits limits, Requirement requirement, Told told);
  // Drops the checks unfinished; tells of none from when it begins.
  ~CheckThreads() override;

  Ticket admit(const LocalSocket::Credentials& caller) override;
  Ticket recheck(const PeerIdentity& peer) override;
  void release(Ticket ticket) override;
  std::size_t stuck(uid_t user) const override;
  bool sharesDescriptors() const override { return true; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
