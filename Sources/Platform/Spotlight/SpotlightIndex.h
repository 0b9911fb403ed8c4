#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What this machine's stand-in for the platform's metadata search ("mdfind") can answer. There is
// no metadata index here: the stand-in looks at the application bundles (folders whose name ends
// in ".app" and that hold "Contents/Info.plist") in the places it searches, at the moment it is
// asked. Those places are:
//   - the application folders of the system root and of the home folder ("/Applications",
//     "~/Applications") and the folders inside them, three levels deep, with the bundles that
//     each bundle carries in its login-item, service, plug-in, XPC, helper and framework folders;
//   - the home folder's visible folders (not "~/Library"), two levels deep, for a bundle kept in
//     a download or tools folder;
//   - Linux's applications by their identifiers: the Flatpak applications of the user's and the
//     system's installation, and the desktop entries named after the identifier in the home's
//     and the system's application folders (the package managers' and snapd's).
// An index would also know bundles on other disks, in hidden folders, deeper in the home folder
// or anywhere else on this disk; this stand-in does not. Symbolic links are not followed.
// Unreadable folders and bundles, and folders that lead onto a network share (UserFiles), count as
// holding nothing.
namespace SpotlightIndex {

// The bundle identifier a query asks for, when the query is exactly
//   kMDItemCFBundleIdentifier == 'com.example.app'
// (double quotes accepted, spaces around "==" optional); none for any other query, which this
// stand-in cannot answer.
std::optional<std::string> identifierQueried(std::string_view query);

// The paths of the bundles whose "CFBundleIdentifier" is exactly `identifier` (compared with
// case), in search order, then the Flatpak applications' folders and desktop entries of that ID.
std::vector<std::string> bundlesWithIdentifier(std::string_view identifier);

}  // namespace SpotlightIndex
}  // namespace ostrel
