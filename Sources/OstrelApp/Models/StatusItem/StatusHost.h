#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The panels that show status notifier items, told apart by the watcher they run: the program
// that owns the session-bus name "org.kde.StatusNotifierWatcher", and the other well-known names
// that same connection holds. What matters is whether the panel draws an item's text label
// ("XAyatanaLabel") beside its icon. Where it does not, or where the panel is not one of these, the
// item's icon itself has to carry the title.
namespace StatusHost {

struct Known {
  std::string_view name;                   // as users know it
  std::vector<std::string_view> programs;  // the watcher's program, by file name
  std::vector<std::string_view> busNames;  // well-known names the watcher's connection also owns
  bool drawsLabels = false;
};

// Every panel known here, in the order they are tried.
const std::vector<Known>& known();

// The well-known names worth asking the bus about: those of every known panel, each once.
std::vector<std::string> busNamesToAsk();

// The known panel whose watcher runs `program` (a path or a file name; empty when unknown) or owns
// one of `busNames`; the program decides before the names. None when nothing matches.
const Known* identify(std::string_view program, const std::vector<std::string>& busNames);

// Whether the watcher's owner is a panel known to draw labels. A panel not known is taken not to,
// so that the title is never missing from the panel.
bool drawsLabels(std::string_view program, const std::vector<std::string>& busNames);

}  // namespace StatusHost
}  // namespace ostrel
