#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace ostrel {

// The user-defaults store of one domain ("dev.ostrel.app"): a property-list file
// <config>/ostrel/<domain>.plist (SystemPaths::own(Base::config), e.g.
// ~/.config/ostrel/dev.ostrel.app.plist), plus defaults registered in memory that answer for keys
// the file does not hold.
//
// Earlier versions kept the file at ~/Library/Preferences/<domain>.plist. While the new file does
// not exist, that old one is read in its place (so a user's settings carry over with the first
// change, which writes the new file); the old place is never written, moved or created.
//
// Values are the four kinds the settings use: Booleans, whole numbers, real numbers and texts.
// A stored value of another property-list kind (array, data, date...) is kept in the file when
// the store is rewritten but is invisible to readers, as if absent.
//
// Every write goes to the file at once (written whole to a temporary file, then renamed over the
// old one), so another process that calls synchronize() sees it. Readers never throw: an absent or
// unreadable file reads as empty. A file that is no property-list dictionary, that nests values
// deeper than 100 levels, or that holds a key or a text with a NUL byte, is moved aside to
// "<file>.damaged" (so the next write does not destroy it), said on standard error and in
// damage(), and reads as empty. A write that cannot be saved throws std::runtime_error with the
// reason; the value stays in memory.
//
// Observers registered with observe() are called (on the writing thread, after the store's lock
// is released) after every set(), remove(), registerDefaults() and after a synchronize() that
// found different contents.
class UserDefaults {
 public:
  using Value = std::variant<bool, std::int64_t, double, std::string>;

  explicit UserDefaults(std::string domain);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The application's own domain, "dev.ostrel.app", loaded on first use.
  static UserDefaults& standard();

  const std::string& domain() const { return domain_; }
  // Where the store writes.
  std::filesystem::path file() const;
  // Where earlier versions kept the file, read only while file() does not exist.
  std::filesystem::path formerFile() const;

  // Adds (or replaces) registered defaults; they are never written to the file.
  void registerDefaults(const std::map<std::string, Value>& defaults);

  // The stored value, else the registered default, else nothing.
  std::optional<Value> object(const std::string& key) const;
  // Whether the file itself holds a readable value under the key.
  bool stored(const std::string& key) const;

  // Typed readers in the manner of the platform's store: a missing key gives false, 0 or nothing;
  // numbers read as Booleans by being non-zero; texts read as numbers when they parse completely
  // ("2.5"), as Booleans when they are "true"/"yes"/"1" in any letter case.
  bool boolean(const std::string& key) const;
  double number(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;

  void set(const std::string& key, Value value);
  void remove(const std::string& key);

  // Re-reads the file (another process may have written it).
  void synchronize();

  // What was wrong with the file the last time one had to be moved aside, for instance
  // "<file> is damaged (nested deeper than 100 levels); kept as <file>.damaged, starting with
  // defaults"; absent when none was.
  std::optional<std::string> damage() const {
    std::lock_guard lock(mutex_);
    return damage_;
  }

  // Returns a token for unobserve().
  int observe(std::function<void()> onChange);
  void unobserve(int token);

 private:
  void load();
  void keepAside(const std::filesystem::path& path, const std::string& problem);
  void save();
  // save(), with its failure handed back instead of thrown.
  std::exception_ptr trySave();
  void notify();

  std::string domain_;
  mutable std::mutex mutex_;
  std::map<std::string, Value> stored_;
  std::map<std::string, Value> registered_;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
  std::map<std::string, std::string> extras_;  // other kinds, kept as XML fragments of one value
  std::string rawFile_;  // the file's bytes as last read or written, to tell real changes
  std::optional<std::string> damage_;
};

}  // namespace ostrel
