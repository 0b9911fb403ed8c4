#include "CleanKit/FileSystem/PathText.h"

#include <algorithm>
#include <vector>

namespace ostrel::PathText {

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string parent(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string withoutExtension(std::string_view component) {
  const size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(component);
  return std::string(component.substr(0, dot));
}

namespace {

// The byte offsets where each UTF-8 character of `text` starts (a stray continuation byte counts
// as a character of its own), with text.size() at the end.
std::vector<std::size_t> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80 || starts.empty() || i - starts.back() >= 4) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string shortened(std::string_view path, std::size_t most) {
  const std::vector<std::size_t> starts = characterStarts(path);
  const std::size_t count = starts.size() - 1;
  if (count <= most || most < 3) return std::string(path);
  const std::size_t room = most - 1;  // the characters around the "…"
  // The end keeps the last component whole when it takes at most two thirds of the room.
  std::size_t tail = room / 2;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) {
    const auto at = std::lower_bound(starts.begin(), starts.end(), slash);
    const auto name = static_cast<std::size_t>(starts.end() - 1 - at);  // "/" and the name
    if (name > tail && name <= room * 2 / 3) tail = name;
  }
  const std::size_t head = room - tail;
  return std::string(path.substr(0, starts[head])) + "…" + std::string(path.substr(starts[count - tail]));
}

}  // namespace ostrel::PathText
