#pragma once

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

}  // namespace PathText
}  // namespace ostrel
