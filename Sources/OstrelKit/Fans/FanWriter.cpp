/*
 * Drives fans through SMC keys, choosing by what discovery found: a mode key per fan where there
 * is one, else one bit of a shared force mask. Taking a fan over sets the test key if there is
 * one, then the mode or bit, then the target speed, and holds() reads them back in that order.
 * Giving back undoes the mode or bit, and only setAllAuto() also clears the test key.
 */
#include "OstrelKit/Fans/FanWriter.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/FanCurve.h"
#include "OstrelKit/Support/Text.h"

#include <cmath>
#include <cstdint>
#include <thread>

namespace ostrel {
namespace {

// With 100 ms between tries this allows 49 waits, about 4.9 s, before the last refusal is thrown.
constexpr int modeAttempts = 50;

// The force bitmask as an integer. The key holds 16 bits on the machines that have it; anything
// that is no finite number within the 64-bit range is refused rather than converted.
std::uint64_t bitmask(double value) {
  std::optional<std::uint64_t> bits = integerBits(value);
  if (!bits) throw FanControlError::helper("SMC key 'FS! ' holds no fan bitmask");
  return *bits;
}

}  // namespace

FanWriter::FanWriter(std::shared_ptr<SMC> smc, Discovery discovery, Sleeper sleeper)
    : smc_(std::move(smc)), discovery_(std::move(discovery)), sleeper_(std::move(sleeper)) {
  if (!sleeper_) sleeper_ = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  for (const FanDescriptor& fan : discovery_.fans) {
    if (!fan.hasModeKey) continue;
    try {
      double mode = smc_->readDouble(fan.modeKey());
      // Mode 1 is what setManual() writes, so a fan found in it is remembered as 0; otherwise
      // giving it back could leave it manual.
      originalMode_[fan.index] = mode == 1 ? 0 : mode;
    } catch (const SMCError&) {
      // A fan whose mode cannot be read goes back to 0 later.
    }
  }
}

const FanDescriptor& FanWriter::descriptor(int fan) const {
  for (const FanDescriptor& descriptor : discovery_.fans) {
    if (descriptor.index == fan) return descriptor;
  }
  throw FanControlError::noSuchFan(fan);
}

FanWriter::Limits FanWriter::limits(int fan) const {
  const FanDescriptor& descriptor = this->descriptor(fan);
  return {smc_->readDouble(descriptor.minKey()), smc_->readDouble(descriptor.maxKey())};
}

void FanWriter::writeMode(const FanDescriptor& fan, double mode) {
  smc_->write(fan.modeKey(), mode);
}

void FanWriter::writeForceBit(const FanDescriptor& fan, bool set) {
  // The fans share this mask, so it is read first and one bit changed: fan 1 turns a mask of 1
  // into 3, and clearing it gives 1 again.
  std::uint64_t mask = bitmask(smc_->readDouble(FanKeys::force));
  // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined; for such an index
  // the mask is written back unchanged.
  if (fan.index >= 0 && fan.index < 64) {
    std::uint64_t bit = std::uint64_t{1} << fan.index;
    mask = set ? (mask | bit) : (mask & ~bit);
  }
  smc_->write(FanKeys::force, static_cast<double>(mask));
}

double FanWriter::setManual(int fan, double rpm) {
  const FanDescriptor& descriptor = this->descriptor(fan);
  Limits limits = this->limits(fan);
  double target = boundedSpeed(rpm, limits.min, limits.max);

  // Another root writer may have locked the fans again since this writer unlocked them.
  if (discovery_.fanTestKey && !readsOne(FanKeys::test)) {
    smc_->write(FanKeys::test, 1.0);
    unlocked_ = true;
  }

  if (descriptor.hasModeKey) {
    // Right after the unlock the SMC may refuse the mode for a few seconds on Apple silicon.
    int attempts = discovery_.fanTestKey ? modeAttempts : 1;
    constexpr auto wait = std::chrono::milliseconds(100);
    for (int attempt = 1;; ++attempt) {
      try {
        writeMode(descriptor, 1.0);
        break;
      } catch (const SMCError&) {
        // With 250 ms of budget left, two waits bring it down to 50 ms and the third refusal is
        // thrown.
        if (attempt >= attempts || (retryBudget_ && *retryBudget_ < wait)) throw;
      }
      if (retryBudget_) *retryBudget_ -= wait;
      sleeper_(wait);
    }
  } else if (discovery_.fanForceKey) {
    writeForceBit(descriptor, true);
  }

  // Written once the mode or bit has been accepted. The bounded speed is returned because it can
  // differ from the one asked for, and holds() compares against what was written.
  smc_->write(descriptor.targetKey(), target);
  return target;
}

bool FanWriter::readsOne(const FourCC& key) const {
  try {
    return smc_->readDouble(key) == 1;
  } catch (const SMCError&) {
    return false;
  }
}

bool FanWriter::holds(int fan, double target) const {
  const FanDescriptor& descriptor = this->descriptor(fan);
  try {
    if (discovery_.fanTestKey && !readsOne(FanKeys::test)) return false;
    if (descriptor.hasModeKey) {
      if (!readsOne(descriptor.modeKey())) return false;
    } else if (discovery_.fanForceKey) {
      std::uint64_t mask = bitmask(smc_->readDouble(FanKeys::force));
      if (fan >= 0 && fan < 64 && ((mask >> fan) & 1) == 0) return false;
    }
    // A difference below 1 rpm is accepted: 2400.6 holds a target of 2400, 2401 does not.
    return std::fabs(smc_->readDouble(descriptor.targetKey()) - target) < 1;
  } catch (const std::exception&) {
    return false;
  }
}

void FanWriter::giveBack(const FanDescriptor& fan) {
  if (fan.hasModeKey) {
    double mode = 0;
    // With a test key the fan goes back to mode 0, whatever was remembered.
    if (!discovery_.fanTestKey) {
      auto remembered = originalMode_.find(fan.index);
      if (remembered != originalMode_.end()) mode = remembered->second;
    }
    writeMode(fan, mode);
  } else if (discovery_.fanForceKey) {
    writeForceBit(fan, false);
  }
}

void FanWriter::setAuto(int fan) {
  // Leaves the test key as it is, since other fans may still be under manual control.
  giveBack(descriptor(fan));
}

void FanWriter::setAllAuto() noexcept {
  for (const FanDescriptor& fan : discovery_.fans) {
    try {
      giveBack(fan);
    } catch (const std::exception&) {
      // Every other fan must still be reached.
    }
  }
  if (discovery_.fanTestKey) {
    try {
      // Comes after the loop, so each fan has been given its chance to go back before the test key
      // is cleared.
      smc_->write(FanKeys::test, 0.0);
    } catch (const std::exception&) {
    }
    unlocked_ = false;
  }
}

}  // namespace ostrel
