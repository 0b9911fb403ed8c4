#include "OstrelKit/Fans/PolicyStore.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <charconv>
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
  std::optional<std::string> data = AtomicFile::read(path);
  if (!data) return {};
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
