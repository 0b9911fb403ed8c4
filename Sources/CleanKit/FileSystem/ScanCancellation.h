#pragma once

#include <atomic>
#include <memory>

namespace ostrel {

// The stop token of one long job (a scan, a measurement, a duplicate search), shared between the
// code that starts it and the code that does the work. Once cancelled it stays cancelled; a new
// job gets a new token. Safe to share between threads; asking is one atomic load, cheap enough
// for walks that poll it before every entry on several threads at once.
class ScanCancellation {
 public:
  virtual ~ScanCancellation() = default;

  void cancel();
  // Virtual so that a test can stop a job at a chosen poll, without timing anything.
  virtual bool isCancelled() const;

  // The token of the disk scan in progress, or null. Measurements and commands that are handed
  // no token fall back to this one, so stopping a scan stops what it started.
  static std::shared_ptr<ScanCancellation> current();
  static void setCurrent(std::shared_ptr<ScanCancellation> token);

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace ostrel
