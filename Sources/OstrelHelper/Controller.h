#pragma once

#include "OstrelHelper/ControlQueue.h"
#include "OstrelHelper/LogThrottle.h"
#include "Platform/Dispatch/RepeatingTimer.h"
#include "OstrelKit/Fans/FailsafeStore.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "OstrelKit/Fans/FanWriter.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ostrel {

// The daemon's fan state: its own sampler (essential temperatures and fans, a fresh discovery),
// the fan writer and the policy engine. It applies the policies every 2 s, hands the fans to the
// SMC while the failsafe holds (which no caller's request ends: FanPolicyEngine), and returns every
// fan to automatic control on shutdown. The failsafe's counts and the pace at which a fan is
// lowered follow its clock alone: a request applies its policy at once but counts nothing. It is the
// only writer of fan speeds in this system, but not the only root process that can reach the SMC:
// each tick checks that the SMC still holds what was written and writes it again when it does not.
// A tick never holds its queue for more than about a second of mode retries.
//
// Everything runs on its control queue: tick() and setPolicy() must be called there (through
// queue().post or queue().sync); start() and shutdown() enter it themselves and must not be
// called from it.
class Controller {
 public:
  using Clock = std::function<FanPolicyEngine::TimePoint()>;

  // Opens the SMC and discovers the machine. Throws SMCError when the SMC cannot be opened or
  // walked, Sampler::Stopped when `stop` ends the walk (the daemon was told to stop meanwhile).
  // The sleeper waits between mode retries (a real sleep when empty); the clock gives the time of
  // each tick and request (the steady clock when empty).
  explicit Controller(FanWriter::Sleeper sleeper = {}, std::stop_token stop = {}, Clock clock = {});
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // All fans to automatic, the failsafe's hold taken over from the daemon before (or the failsafe
  // entered when the machine is at or over its ceiling, or shows no temperature), the saved
  // policies restored (for fans the machine has), then the 2 s tick. Called once.
  void start();

  // One control step at the clock's time: sample, run the engine, carry out its actions. Nothing
  // at all while no fan has a policy and the failsafe does not hold. The fans whose write failed,
  // with the error's text (also logged).
  std::map<int, std::string> tick();

  // Validates one policy for one fan (-1: every fan), applies it at once (counting nothing
  // toward the failsafe, lowering a fan no faster than the clock allows) and saves
  // every policy. Throws FanControlError: "invalid fan speed", badCurve, noSuchFan, or "fan N:
  // write failed: ..." for a policy other than auto on a fan whose speed limits cannot be read or
  // whose maximum is no positive number (nothing changes); "fan N: write failed: ..." when the
  // policy could not reach its fan, or "could not save policies: ..." (in both cases the change
  // is undone, so what the caller is told holds). While the failsafe holds, a policy that would
  // lower a fan is saved and answered as usual but waits for the cool-down, and the log says it
  // was held back ("fan N: fixed 0 rpm held back: ...").
  //
  // The lines a caller's requests write (`caller`: its uid) are counted per uid: ten a minute,
  // then one line says how many were left out.
  void setPolicy(const FanPolicy& policy, int fan, std::optional<uid_t> caller = std::nullopt);

  // Every fan back to automatic control, then the log line "<reason>; fans returned to auto".
  void shutdown(const std::string& reason);

  // The failsafe as the policies' reply tells it, while it holds the fans.
  std::optional<HelperProtocol::Failsafe> failsafe() const;
  // Called on the control queue when a tick makes the failsafe begin (true) or end (false)
  // holding the fans. Enters the queue itself: must not be called from it.
  void onHoldChange(std::function<void(bool held)> told);

  ControlQueue& queue() { return queue_; }
  const FanPolicyEngine& engine() const { return engine_; }
  const Discovery& discovery() const { return sampler_->discovery(); }

  // The speed to write for a wanted rpm given the last speed written `elapsed` ago: absent (skip)
  // within 50 rpm of it; a decrease limited to 400 rpm per 2 s that passed (absent while that is
  // less than 50 rpm and short of the wanted speed); an increase or a first write in full.
  static std::optional<double> nextTarget(double rpm, std::optional<double> written,
                                          std::chrono::nanoseconds elapsed);

 private:
  void restore();
  void resumeHold();
  void saveHold(FanPolicyEngine::TimePoint now);
  void endHold();
  // Carries out the engine's actions at `now`.
  std::map<int, std::string> carryOut(const std::vector<FanPolicyEngine::Action>& actions,
                                      FanPolicyEngine::TimePoint now);
  // Applies the policies at once, as they stand, without a tick.
  std::map<int, std::string> apply();
  // Why the fan could never be driven (its limits unreadable, or no usable maximum); absent when
  // it can be.
  std::optional<std::string> unusableLimits(int fan) const;
  void heldBack(const FanPolicy& policy, const std::vector<int>& fans, const std::optional<uid_t>& caller);
  // Logs a line a caller's request causes, within that caller's share.
  void say(const std::optional<uid_t>& caller, const std::string& line);
  void undo(const FanPolicyEngine& previous, const std::vector<int>& fans);

  std::unique_ptr<Sampler> sampler_;
  std::unique_ptr<FanWriter> writer_;
  FanPolicyEngine engine_;
  struct Written {
    double rpm = 0;
    FanPolicyEngine::TimePoint at;
  };
  Clock clock_;
  std::optional<FailsafeStore::Hold> hold_;  // while the failsafe holds
  std::function<void(bool)> holdChanged_;
  bool holdSaveFailed_ = false;
  LogThrottle policyLines_;
  std::map<int, Written> written_;
  std::vector<FanReading> lastFans_;  // as the last tick read them
  std::unique_ptr<RepeatingTimer> timer_;
  // Last, so it is stopped first: nothing runs on it while the rest goes away.
  ControlQueue queue_;
};

}  // namespace ostrel
