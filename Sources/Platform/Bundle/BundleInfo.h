#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What an application bundle says about itself: the text values of its information property list,
// "<bundle>/Contents/Info.plist" (XML or binary), for example
//   <key>CFBundleIdentifier</key><string>dev.ostrel.app</string>
namespace BundleInfo {

// The top-level keys whose values are texts. None when the file cannot be read, is not a
// property list whose top level is a dictionary, or has a top-level key or text holding a NUL byte.
std::optional<std::map<std::string, std::string>> strings(const std::filesystem::path& bundle);

// The top-level keys whose values are arrays of texts only (an empty array included); empty when
// the file cannot be read or holds a NUL byte in a top-level key or in one of these texts.
std::map<std::string, std::vector<std::string>> stringLists(const std::filesystem::path& bundle);

// The folders of a bundle that hold bundles of its own, relative to the bundle: login items,
// services, plug-ins, XPC services, helpers and frameworks.
inline constexpr std::array<std::string_view, 6> embeddedFolders = {"Contents/Library/LoginItems",
                                                                    "Contents/Library/LaunchServices",
                                                                    "Contents/PlugIns",
                                                                    "Contents/XPCServices",
                                                                    "Contents/Helpers",
                                                                    "Contents/Frameworks"};

// "CFBundleIdentifier"; none when the bundle has none.
std::optional<std::string> identifier(const std::filesystem::path& bundle);

}  // namespace BundleInfo
}  // namespace ostrel
