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

}  // namespace PathText
}  // namespace ostrel
