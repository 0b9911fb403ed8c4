#include "OstrelKit/Fans/PolicyStore.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/SystemPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace ostrel::PolicyStore {
namespace {

// A fan index exactly as the policy map writes it: digits only, no sign, no leading zero.
// Only the canonical decimal form names a fan: "7", never "07", "+7", " 7" or "-0".
std::optional<int> fanIndex(const std::string& key) {
  if (key.empty() || key.front() < '0' || key.front() > '9' || (key.size() > 1 && key.front() == '0')) {
    return std::nullopt;
  }
  int index = 0;
  auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
  if (error != std::errc() || end != key.data() + key.size() || index < 0) return std::nullopt;
  return index;
}

// The file itself, when a regular file is at that very name: opened without following a link and
// without waiting on a FIFO. Absent, with why it was not read ("" when nothing is there), else.
std::optional<std::string> readOwn(const std::filesystem::path& path, std::string& why) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ELOOP) why = "a symbolic link";
    else if (errno != ENOENT) why = std::string("cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  std::string data;
  char chunk[65536];
  while (true) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (count == 0) return data;
    data.append(chunk, static_cast<std::size_t>(count));
  }
}

bool passes(const FanPolicy& policy) {
  try {
    policy.validate();
    return true;
  } catch (const FanControlError&) {
    return false;
  }
}

}  // namespace

std::filesystem::path path() {
  return SystemPaths::system("/Library/Application Support/dev.ostrel/fan-policies.json");
}

void save(const FanPolicyMap& policies, const std::filesystem::path& path) {
  for (const auto& [fan, policy] : policies) policy.validate();
  NewFolders::make(path.parent_path());
  AtomicFile::write(path, PolicyCoding::encode(policies), 0644);
}

FanPolicyMap load(const std::filesystem::path& path, const std::function<void(const std::string&)>& report) {
  std::string why;
  std::optional<std::string> data = readOwn(path, why);
  if (!data) {
    // Nothing is taken from what lies there, and nothing is kept of it.
    if (!why.empty() && report) report(path.string() + ": " + why + "; not read");
    return {};
  }
  // Keeps the file as it was beside it and says what could not be used.
  auto keepAside = [&](const std::string& what) {
    std::filesystem::path aside = path;
    aside += ".damaged";
    std::string kept;
    try {
      AtomicFile::write(aside, *data, 0644);
      kept = "kept as " + aside.string();
    } catch (const std::system_error& error) {
      kept = std::string("could not be kept: ") + error.what();
    }
    if (report) report(path.string() + ": " + what + "; " + kept);
  };

  std::map<std::string, FanPolicy> stored;
  try {
    stored = PolicyCoding::decodePolicies(*data);
  } catch (const PolicyCoding::DecodingError& error) {
    keepAside(error.what());
    return {};
  }
  FanPolicyMap policies;
  std::string dropped;
  for (const auto& [key, policy] : stored) {
    std::optional<int> fan = fanIndex(key);
    if (fan && passes(policy)) {
      policies.emplace(*fan, policy);
    } else {
      dropped += (dropped.empty() ? "\"" : ", \"") + key + "\"";
    }
  }
  if (!dropped.empty()) keepAside("dropped " + dropped + " (no fan number or no valid policy)");
  return policies;
}

}  // namespace ostrel::PolicyStore
