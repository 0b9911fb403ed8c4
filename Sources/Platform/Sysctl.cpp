/*
 * Answers hw.model from the simulated machine; a missing machine and an unknown name look alike to
 * callers.
 */
#include "Platform/Sysctl.h"

#include "Platform/Machine/SimulatedMachine.h"

namespace ostrel {

std::optional<std::string> sysctlString(std::string_view name) {
  if (name != "hw.model") return std::nullopt;
  auto machine = SimulatedMachine::shared();
  if (!machine) return std::nullopt;
  return machine->model();
}

}  // namespace ostrel
