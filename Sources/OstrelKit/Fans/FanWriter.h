#pragma once

#include "OstrelKit/SMC/SMC.h"
#include "OstrelKit/Sensors/Discovery.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ostrel {

// The only code that changes fans: takes a fan under manual control and aims it at a speed, gives
// a fan back to the SMC's automatic control, or gives every fan back at once.
//
// Two kinds of machine: those with the fan test key "Ftst" (set to 1 before the first manual
// fan, back to 0 when all fans are given back) and per-fan mode keys "F<i>Md"; and Intel machines
// with mode keys or the force bitmask "FS! ", one bit per fan. Writes need root.
//
// The SMC is shared with every other root process, so the writer goes by what the SMC holds, not
// by what it last wrote: it unlocks again whenever "Ftst" no longer reads 1, and holds() tells its
// owner whether a fan is still where it was put.
//
// Not safe for concurrent use; every call blocks on SMC round trips.
class FanWriter {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  struct Limits {
    double min = 0;
    double max = 0;
  };

  // Remembers each mode-keyed fan's mode as found (a manual 1 remembered as 0); unreadable modes
  // are skipped. Never fails. The sleeper waits between mode-write attempts (a real sleep when
  // empty).
  FanWriter(std::shared_ptr<SMC> smc, Discovery discovery, Sleeper sleeper = {});

  // The fan's "Mn" and "Mx", read afresh. Throws FanControlError::noSuchFan or SMCError.
  Limits limits(int fan) const;

  // Unlocks "Ftst" when it does not read 1, takes manual control (mode 1, retried up to 50 times
  // 100 ms apart on machines with "Ftst", within the retry budget; or the fan's bit in "FS! "),
  // writes the target and returns it: the maximum for an infinite rpm, else rpm raised to the
  // minimum and capped at the maximum. Throws FanControlError::noSuchFan before touching anything,
  // SMCError for SMC failures, and FanControlError::helper when "FS! " holds no usable bitmask.
  double setManual(int fan, double rpm);

  // Whether the SMC still has the fan under manual control aimed at target (within 1 rpm):
  // "Ftst" reads 1 (where the machine has it), the fan's mode reads 1 or its "FS! " bit is set,
  // and its "Tg" reads the target. False when any of these cannot be read. Throws
  // FanControlError::noSuchFan for a fan the discovery does not list.
  bool holds(int fan, double target) const;

  // From now on, the waits between mode attempts may add up to `budget` at most (until the next
  // call); the attempt that would need a wait beyond it fails with its error instead. No budget:
  // the 50 attempts decide alone.
  void limitRetryWaits(std::optional<std::chrono::milliseconds> budget) { retryBudget_ = budget; }

  // Mode 0 on machines with "Ftst", else the mode remembered at construction (0 when none); or
  // the fan's bit cleared in "FS! ". "Ftst" is left as it is. Throws like setManual.
  void setAuto(int fan);

  // Gives every fan back and locks "Ftst" again, ignoring every failure: the recovery path.
  void setAllAuto() noexcept;

  bool unlocked() const { return unlocked_; }
  const std::map<int, double>& originalMode() const { return originalMode_; }
  const Discovery& discovery() const { return discovery_; }

 private:
  const FanDescriptor& descriptor(int fan) const;
  void writeMode(const FanDescriptor& fan, double mode);
  void writeForceBit(const FanDescriptor& fan, bool set);
  void giveBack(const FanDescriptor& fan);
  bool readsOne(const FourCC& key) const;

  std::shared_ptr<SMC> smc_;
  Discovery discovery_;
  Sleeper sleeper_;
  bool unlocked_ = false;
  std::map<int, double> originalMode_;
  std::optional<std::chrono::milliseconds> retryBudget_;
};

}  // namespace ostrel
