#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// The pieces of a path as text, without asking the file system.
namespace PathText {

// The last component, final "/" ignored: "a/b" and "a/b/" give "b", "b" gives "b", "/" gives "/".
std::string lastComponent(std::string_view path);

// The path without its last component: "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string parent(std::string_view path);

// A component without its extension: "app.min.js" gives "app.min", "Foo.app" gives "Foo"; a name
// without a dot, or whose only dot leads (".env"), stays as it is.
std::string withoutExtension(std::string_view component);

// A path as a note shows it within `most` characters (UTF-8 code points): unchanged when it fits,
// else its start and its end (the last component kept whole when it fits) joined by "…", so a
// path of a deep tree stays one readable line. Never cuts inside a UTF-8 character.
std::string shortened(std::string_view path, std::size_t most = 80);

}  // namespace PathText
}  // namespace ostrel
