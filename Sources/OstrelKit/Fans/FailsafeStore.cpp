/*
 * Keeps the failsafe's hold in a small JSON file that save() replaces, clear() removes and load()
 * reads back. load() works on a single open descriptor: it checks the type, owner, mode and size,
 * then reads, parses and range-checks the fields, and the first check that fails ends it with a
 * reason. A missing file gives neither a hold nor a reason, which keeps "no hold" apart from "a
 * file not to be trusted".
 */
#include "OstrelKit/Fans/FailsafeStore.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace ostrel::FailsafeStore {
namespace {

// A hold file is a few dozen bytes; anything much larger is not one.
constexpr std::size_t largest = 4096;

Found distrust(std::string reason) {
  return {.hold = std::nullopt, .distrusted = std::move(reason)};
}

}  // namespace

std::filesystem::path path() {
  return SystemPaths::system("/Library/Application Support/dev.ostrel/failsafe-hold.json");
}

// The start is cut to whole seconds, so a hold read back need not equal the one saved. An absent
// temperature is written as null, which load() takes as absent again.
void save(const Hold& hold, const std::filesystem::path& path) {
  nlohmann::json json{
      {"since", std::chrono::duration_cast<std::chrono::seconds>(hold.since.time_since_epoch()).count()},
      {"cooled", std::chrono::duration<double>(hold.cooled).count()},
      {"temperature", hold.temperature ? nlohmann::json(*hold.temperature) : nlohmann::json()},
  };
  NewFolders::make(path.parent_path(), 0755);
  AtomicFile::write(path, json.dump(), 0644);
}

void clear(const std::filesystem::path& path) {
  // A file already gone counts as removed, so clearing without a saved hold succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::system_error(errno, std::generic_category(), "cannot remove " + path.string());
  }
}

Found load(const std::filesystem::path& path) {
  // Opened without following a link and without waiting on a FIFO; judged by what was opened.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return {};
    // This is how open() reports a link at the path's last component under O_NOFOLLOW.
    if (errno == ELOOP) return distrust("a symbolic link");
    return distrust(std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0) return distrust(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return distrust("not a regular file");
  if (status.st_uid != 0) return distrust("not owned by root");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return distrust("writable by others");
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > largest) return distrust("damaged: too large");

  // One byte above the limit, so a file that grew after fstat() shows itself: 4097 bytes read
  // means too large, where a buffer of 4096 would silently cut it off.
  std::string data(largest + 1, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return distrust(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > largest) return distrust("damaged: too large");
  data.resize(got);

  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  auto json = nlohmann::json::parse(data, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return distrust("damaged: not a JSON object");
  auto since = json.find("since");
  auto cooled = json.find("cooled");
  auto temperature = json.find("temperature");
  // A start the clock cannot hold (past ±292 years, INT64_MAX seconds say) would overflow it: such
  // a file is damaged, and the daemon starts held rather than trust it.
  constexpr auto latest =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
  // The unsigned case comes first because a number above INT64_MAX would turn negative when read
  // as int64_t. With a nanosecond clock the bound is 9223372036 seconds; a fraction such as 12.5
  // is no integer and fails.
  const auto representable = [&](const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(latest);
    return value.is_number_integer() && value.get<std::int64_t>() >= -latest && value.get<std::int64_t>() <= latest;
  };
  if (since == json.end() || !representable(*since) || cooled == json.end() || !cooled->is_number() ||
      !std::isfinite(cooled->get<double>()) || cooled->get<double>() < 0 ||
      (temperature != json.end() && !temperature->is_null() && !temperature->is_number())) {
    return distrust("damaged: not a failsafe hold");
  }
  Hold hold;
  hold.since = std::chrono::system_clock::time_point(std::chrono::seconds(since->get<std::int64_t>()));
  // A cool-down is a minute or so; a larger number is clamped rather than trusted to overflow.
  double seconds = std::min(cooled->get<double>(), 86400.0);
  // After the clamp the largest value is 86400 s, or 8.64e13 ns, which fits in 64 bits; 12.5
  // becomes 12500000000 ns.
  hold.cooled = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  if (temperature != json.end() && temperature->is_number()) hold.temperature = temperature->get<double>();
  return {.hold = hold, .distrusted = std::nullopt};
}

}  // namespace ostrel::FailsafeStore
