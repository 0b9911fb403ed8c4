#pragma once

#include "Platform/Machine/SimulatedMachine.h"

#include <optional>
#include <string>

namespace ostrel {

// The simulated machine the settings choose, checked before the application starts: a profile
// the machine cannot take would otherwise be passed over without a word, leaving pages empty or
// showing another machine.
namespace MachineChoice {

// What keeps the chosen machine from running, as one line for standard error in the language in
// force, with what to do about it; nothing when it can run.
std::optional<std::string> problem(const SimulatedMachine::Settings& settings = SimulatedMachine::settings());

}  // namespace MachineChoice
}  // namespace ostrel
