#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemPaths.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ostrel {
namespace {

// Settings are flat; a value nested deeper than this is no setting of ours.
constexpr std::size_t maxNesting = 100;

using Plist = PropertyList::Owned;

std::optional<UserDefaults::Value> valueOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return UserDefaults::Value(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return UserDefaults::Value(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return UserDefaults::Value(value);
    }
    case PLIST_STRING:
      if (auto text = PropertyList::text(node)) return UserDefaults::Value(std::move(*text));
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

plist_t nodeOf(const UserDefaults::Value& value) {
  return std::visit(
      [](const auto& v) -> plist_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          return plist_new_bool(v ? 1 : 0);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return plist_new_uint(static_cast<uint64_t>(v));
        else if constexpr (std::is_same_v<T, double>)
          return plist_new_real(v);
        else
          return plist_new_string(v.c_str());
      },
      value);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
  load();
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults("dev.ostrel.app");
  return defaults;
}

std::filesystem::path UserDefaults::file() const {
  return SystemPaths::own(SystemPaths::Base::config) / (domain_ + ".plist");
}

std::filesystem::path UserDefaults::formerFile() const {
  return SystemPaths::user("Library/Preferences/" + domain_ + ".plist");
}

void UserDefaults::registerDefaults(const std::map<std::string, Value>& defaults) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
  }
  notify();
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto found = stored_.find(key); found != stored_.end()) return found->second;
  if (auto found = registered_.find(key); found != registered_.end()) return found->second;
  return std::nullopt;
}

bool UserDefaults::stored(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return stored_.count(key) != 0;
}

bool UserDefaults::boolean(const std::string& key) const {
  auto value = object(key);
  if (!value) return false;
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          return v;
        else if constexpr (std::is_same_v<T, std::string>) {
          std::string text = lowered(v);
          return text == "true" || text == "yes" || text == "1";
        } else
          return v != 0;
      },
      *value);
}

double UserDefaults::number(const std::string& key) const {
  auto value = object(key);
  if (!value) return 0;
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          return v ? 1 : 0;
        else if constexpr (std::is_same_v<T, std::string>) {
          if (v.empty()) return 0;
          char* end = nullptr;
          errno = 0;
          double parsed = std::strtod(v.c_str(), &end);
          return (end != nullptr && *end == '\0' && errno == 0) ? parsed : 0;
        } else
          return static_cast<double>(v);
      },
      *value);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

// A change holds in memory even when the file cannot be written, so observers hear of it either
// way; the save's failure reaches the caller afterwards.
void UserDefaults::set(const std::string& key, Value value) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    stored_[key] = std::move(value);
    extras_.erase(key);
    failure = trySave();
  }
  notify();
  if (failure) std::rethrow_exception(failure);
}

void UserDefaults::remove(const std::string& key) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    bool had = stored_.erase(key) + extras_.erase(key) != 0;
    if (!had) return;
    failure = trySave();
  }
  notify();
  if (failure) std::rethrow_exception(failure);
}

std::exception_ptr UserDefaults::trySave() {
  try {
    save();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

void UserDefaults::synchronize() {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    std::string before = rawFile_;
    load();
    changed = before != rawFile_;
  }
  if (changed) notify();
}

int UserDefaults::observe(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  observers_[token] = std::move(onChange);
  return token;
}

void UserDefaults::unobserve(int token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

// Called with the lock held (or from the constructor).
void UserDefaults::load() {
  stored_.clear();
  extras_.clear();
  rawFile_.clear();
  // Only a file that is not there at all gives way to the former place: one that is there but
  // unreadable reads as empty, as before, rather than bringing back older settings. Settings that
  // lead onto a share that may not answer (~/.config a link onto a NAS) are not read: defaults.
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().string());
  std::filesystem::path path = file();
  if (!gate.mayAsk(path.string())) return;
  errno = 0;
  if (!gate.status(path.string(), false) && (errno == ENOENT || errno == ENOTDIR)) path = formerFile();
  if (!gate.mayAsk(path.string())) return;
  // Checked before the library builds it: the file's size before it is read, then nesting and
  // what shared values expand to.
  const PropertyListBounds::Limits limits{.depth = maxNesting};
  PropertyList::File read = PropertyList::read(path, limits.file);
  if (!read.opened) return;
  if (!read.problem.empty()) {
    keepAside(path, read.problem);
    return;
  }
  rawFile_ = std::move(read.bytes);
  if (rawFile_.empty()) return;
  PropertyList::Parsed parsed = PropertyList::parse(rawFile_, limits);
  if (!parsed.root) {
    keepAside(path, parsed.problem);
    return;
  }
  Plist root = std::move(parsed.root);
  if (plist_get_node_type(root.get()) != PLIST_DICT) {
    keepAside(path, "not a dictionary");
    return;
  }
  // A key or a text holding a NUL byte, at any depth: libplist keeps it but aborts when asked
  // for it.
  constexpr const char* nulByte = "a key or a text holds a NUL byte";
  auto entries = PropertyList::entries(root.get());
  if (!entries) {
    keepAside(path, nulByte);
    return;
  }
  std::map<std::string, Value> stored;
  std::map<std::string, std::string> extras;
  for (const auto& [name, node] : *entries) {
    if (auto value = valueOf(node)) {
      stored[name] = std::move(*value);
      continue;
    }
    // A text without a value held a NUL byte; a value of another kind is kept as its XML, where
    // a NUL byte of a text or key inside it shows.
    std::string xml = plist_get_node_type(node) == PLIST_STRING ? std::string() : PropertyList::xml(node);
    if (xml.empty() || xml.find('\0') != std::string::npos) {
      keepAside(path, nulByte);
      return;
    }
    extras[name] = std::move(xml);
  }
  stored_ = std::move(stored);
  extras_ = std::move(extras);
}

// Called with the lock held. The unusable file is moved aside whole, so whatever the user had is
// not overwritten by the next change, and the store starts from the defaults. A damaged file at
// the former place is left where it is: the next change writes the new place, not over it.
void UserDefaults::keepAside(const std::filesystem::path& path, const std::string& problem) {
  rawFile_.clear();
  if (path != file()) {
    damage_ = path.string() + " is damaged (" + problem + "); left as it is, starting with defaults";
    std::cerr << "ostrel: " << *damage_ << "\n";
    return;
  }
  std::filesystem::path aside = path;
  aside += ".damaged";
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  damage_ = path.string() + " is damaged (" + problem + "); " +
            (error ? "it could not be kept: " + error.message() : "kept as " + aside.string()) +
            ", starting with defaults";
  std::cerr << "ostrel: " << *damage_ << "\n";
}

// Called with the lock held. Writes XML (binary property lists are read as well).
void UserDefaults::save() {
  Plist root(plist_new_dict());
  for (const auto& [key, value] : stored_) plist_dict_set_item(root.get(), key.c_str(), nodeOf(value));
  for (const auto& [key, xml] : extras_) {
    // The library's own XML of a value that came through PropertyList::parse when it was read.
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    if (node != nullptr) plist_dict_set_item(root.get(), key.c_str(), node);
  }
  std::string bytes = PropertyList::xml(root.get());
  std::filesystem::path target = file();
  // Not written onto a share that may not answer: the values stay for this run.
  if (!UserFiles::ofRun(SystemPaths::home().string()).mayAsk(target.string())) return;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  // Written aside and renamed into place; a write that fails (a full disk) leaves the old file and
  // no temporary one behind.
  AtomicFile::write(target, bytes);
  rawFile_ = bytes;
}

void UserDefaults::notify() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, callback] : observers_) callbacks.push_back(callback);
  }
  for (const auto& callback : callbacks) callback();
}

}  // namespace ostrel
