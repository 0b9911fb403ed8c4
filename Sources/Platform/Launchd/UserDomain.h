#pragma once

#include "Platform/Launchd/LaunchDomain.h"

#include <sys/types.h>

#include <filesystem>

namespace ostrel {

// The calling user's domain of our launchd, "gui/<uid>": the launch agents a user loads. Its
// records live in "~/.local/state/ostrel-launchd" below the home folder (SystemPaths::home), so
// each user, and each test, has a domain of its own.
namespace UserDomain {

std::filesystem::path stateFolder();
LaunchDomain domain(uid_t uid);

}  // namespace UserDomain
}  // namespace ostrel
