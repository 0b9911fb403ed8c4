/*
 * Picks two counters out of the kernel's meminfo text by exact name and turns them from kibibytes
 * into bytes. A failure at any step gives nothing rather than zeros, so a machine without swap
 * (both counters 0) stays distinct from one that could not be read.
 */
#include "Platform/Memory/SwapUsage.h"

#include "Platform/SystemPaths.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace ostrel {
namespace {

std::optional<std::uint64_t> kilobytes(std::string_view meminfo, std::string_view name) {
  std::istringstream lines{std::string(meminfo)};
  for (std::string line; std::getline(lines, line);) {
    // The colon must follow at once, so a longer field name with the same beginning does not
    // match.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::istringstream value(line.substr(name.size() + 1));
    std::uint64_t amount = 0;
    if (value >> amount) return amount;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SwapUsage> SwapUsage::parse(std::string_view meminfo) {
  const auto total = kilobytes(meminfo, "SwapTotal");
  const auto free = kilobytes(meminfo, "SwapFree");
  if (!total || !free) return std::nullopt;
  SwapUsage usage;
  usage.total = *total * 1024;
  // Capped so the unsigned subtraction below cannot wrap: total 100 and free 120 give used 0.
  usage.available = std::min(*free, *total) * 1024;
  usage.used = usage.total - usage.available;
  return usage;
}

std::optional<SwapUsage> SwapUsage::current() {
  std::ifstream file(SystemPaths::procRoot() / "meminfo");
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

}  // namespace ostrel
