#pragma once

#include "Platform/CodeSigning/CodeRequirement.h"

#include <string>
#include <string_view>

namespace ostrel::HelperConstants {

// The launchd job label of the daemon.
inline constexpr std::string_view label = "dev.ostrel.helper";
// The service name the daemon answers under (the same text as the label).
inline constexpr std::string_view machService = "dev.ostrel.helper";
// Where the password install puts the daemon and its job file (below the system root).
inline constexpr std::string_view installedBinary = "/Library/PrivilegedHelperTools/dev.ostrel.helper";
inline constexpr std::string_view launchdPlist = "/Library/LaunchDaemons/dev.ostrel.helper.plist";
inline constexpr std::string_view bundledPlistName = "dev.ostrel.helper.plist";
// Our launchd's launchctl, copied beside the daemon by the same install: root starts and stops
// the daemon with this copy only, never with one an ordinary account could change.
inline constexpr std::string_view installedLaunchctl = "/Library/PrivilegedHelperTools/dev.ostrel.launchctl";
// Held by the one running daemon for its whole life.
inline constexpr std::string_view lockPath = "/var/run/dev.ostrel.helper.lock";
// The daemon's log, written by launchd from its standard error.
inline constexpr std::string_view logPath = "/var/log/dev.ostrel.helper.log";
// The socket the daemon listens on in place of the Mach service; only root can create it there.
inline constexpr std::string_view socketPath = "/var/run/dev.ostrel.helper.sock";
// The version of the request protocol.
inline constexpr std::string_view protocolVersion = "1";

// Signing identifiers of the daemon and of its two clients.
inline constexpr std::string_view daemonIdentifier = "dev.ostrel.helper";
inline constexpr std::string_view appIdentifier = "dev.ostrel.app";
inline constexpr std::string_view cliIdentifier = "dev.ostrel.cli";

// "1/" + OstrelVersion::string: what the daemon answers to versionWithReply:.
std::string version();

// What a caller of the daemon must be: signed by the running program's own team
// (CodeSignature::teamIdentifier(), asked afresh) as "dev.ostrel.cli" or "dev.ostrel.app".
// Without a team of our own the requirement admits nobody (see CodeRequirement).
CodeRequirement clientRequirement();

}  // namespace ostrel::HelperConstants
