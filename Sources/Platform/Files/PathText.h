#pragma once

#include <filesystem>
#include <string>

namespace ostrel::PathText {

// True when `path` lies below `folder` as written: the folder's text, a "/", then at least one
// more character ("/a/b" is inside "/a"; "/a" and "/ab" are not). Both are compared as given, so
// callers pass the forms they mean to compare (normal or resolved).
inline bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string text = path.string();
  const std::string top = folder.string();
  return text.size() > top.size() + 1 && text.compare(0, top.size(), top) == 0 && text[top.size()] == '/';
}

}  // namespace ostrel::PathText
