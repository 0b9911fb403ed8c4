/*
 * Guards the stop flag with a mutex, so one thread can set it while another polls.
 */
#include "AgentDoctor/Environment/DoctorCancellation.h"

namespace ostrel {

bool DoctorCancellation::isCancelled() const {
  std::lock_guard guard(lock_);
  return stopped_;
}

void DoctorCancellation::cancel() {
  std::lock_guard guard(lock_);
  stopped_ = true;
}

}  // namespace ostrel
