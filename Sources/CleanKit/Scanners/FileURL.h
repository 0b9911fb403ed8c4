#pragma once

#include <optional>
#include <string>

namespace ostrel {

// Editors record opened folders as URLs ("file:///home/u/my%20shop", "vscode-remote://...").
namespace FileURL {

// The percent-decoded path of a local file URL ("file:///x" or "file://localhost/x"); none for
// another scheme or host, or a malformed escape.
std::optional<std::string> path(const std::string& url);

}  // namespace FileURL
}  // namespace ostrel
