#pragma once

#include <atomic>
#include <memory>
#include <utility>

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

  // The token of the disk scan whose work runs on the calling thread, or null. Measurements and
  // commands that are handed no token fall back to this one, so stopping a scan stops what it
  // started. The token is bound per thread, not once for the process: two scans running at the
  // same time each see their own token, and cancelling one never stops the other.
  static std::shared_ptr<ScanCancellation> current();
  // Binds `token` to the calling thread (null unbinds).
  static void setCurrent(std::shared_ptr<ScanCancellation> token);
  // Whether the calling thread's scan has been stopped (false when no token is bound).
  static bool currentIsCancelled();

  // Binds a token to the calling thread for the object's lifetime and restores the earlier
  // binding afterwards. A scan binds its token on its own thread and on every worker thread
  // while that worker runs one of its jobs.
  class Binding {
   public:
    explicit Binding(std::shared_ptr<ScanCancellation> token);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::shared_ptr<ScanCancellation> previous_;
  };

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace ostrel
