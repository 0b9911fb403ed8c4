#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::PlistEdit {

// An XML property list with its top-level "KeepAlive" set to restart the job only after a
// failure:
//   <key>KeepAlive</key>
//   <dict>
//   	<key>SuccessfulExit</key>
//   	<false/>
//   </dict>
// made by changing only the bytes of the old value (or adding the key before the dictionary's
// end), so comments, layout and every other entry stay as written. None when the bytes are no
// XML property list whose top is a dictionary, hold something this edit does not follow (a
// document type with an internal subset), or the result would not read as the same list with
// only KeepAlive changed: the caller then writes the list anew.
std::optional<std::string> keepAliveOnFailure(std::string_view bytes);

}  // namespace ostrel::PlistEdit
