#pragma once

#include "Platform/Launchd/LaunchDomain.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The system domain of our launchd (see LaunchDomain), whose records live in
// "/var/run/ostrel-launchd" below the system root.
namespace SystemDomain {

std::filesystem::path stateFolder();
LaunchDomain domain();

// LaunchDomain's operations on the system domain.
std::string bootstrap(const std::filesystem::path& jobFile);
void bootout(const std::string& label);
std::optional<JobState> state(const std::string& label);
std::string print(const std::string& label);

}  // namespace SystemDomain
}  // namespace ostrel
