#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

// The order of the Apps page's installed list, kept as the model changes: the apps whose name, a
// space and bundle id contain the trimmed search text (ignoring case; an empty text keeps all),
// largest total (`total`) first, equal totals in the model's order.
//
// Built for a thousand apps measured a few at a time. Each name is case-folded once, not once per
// keystroke. When an update finds only some entries changed (measured copies that replaced others
// in place), those are taken out and merged back at their places: the others are not ordered
// again. A new search text or a list of another length orders everything; either way the result
// is the same as ordering everything anew.
class AppsOrder {
 public:
  // Brings the order up to `apps` and `search`; the positions in `apps` shown, in display order.
  const std::vector<std::size_t>& update(const std::vector<InstalledApp>& apps, std::string_view search);
  const std::vector<std::size_t>& shown() const { return shown_; }
  // How many entries the last update placed anew: every shown one when it ordered everything.
  std::size_t lastPlaced() const { return lastPlaced_; }
  // The position in the list of the last update of the app with this path.
  std::optional<std::size_t> position(const std::string& path) const;

  // What an app counts for on the page (its card's total, the order, the header's sum): its own
  // files and the leftovers its uninstall takes unless the user ticks more. Personal data and
  // what is only named like the app stay, so they are not counted, inside its folder or not.
  static std::int64_t total(const InstalledApp& app);
  // The leftovers' part of `total`: those outside the app's own folder that its uninstall takes.
  static std::int64_t takenLeftoverBytes(const InstalledApp& app);
  // The app's own part of `total`: its size without what stays of its folder unless ticked (the
  // folder itself when no record of its install proves it, or what the record does not list).
  // Never below 0.
  static std::int64_t ownBytesTaken(const InstalledApp& app);

 private:
  struct Entry {
    std::string path;
    std::string name;
    std::optional<std::string> bundleID;
    std::int64_t total = 0;
    std::u16string folded;  // name, a space and bundle id, case-folded
    bool matches = true;
  };
  // Whether entry `a` is shown before entry `b`.
  bool before(std::size_t a, std::size_t b) const;
  void orderAll();
  // Drops the path of entry `index` from the positions, unless another entry took it since.
  void forget(std::size_t index);

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> positions_;  // by path
  bool ordered_ = false;
  std::string query_;
  std::u16string foldedQuery_;
  std::vector<std::size_t> shown_;
  std::size_t lastPlaced_ = 0;
};

}  // namespace ostrel
