#pragma once

#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Model/Snapshot.h"

#include <map>
#include <optional>
#include <string>

namespace ostrel {

// The fans page's decisions over the monitor's published state.
namespace FansPageRules {

// What the page reads of the monitor.
struct HelperView {
  HelperState state = HelperState::unknown;
  bool uninstalling = false;
  bool installing = false;  // a password install, or the restart of an outdated registered helper
  bool settingUp = false;
  bool busy = false;        // Monitor.helperBusy
  bool anyPending = false;  // Monitor.pendingPolicies is not empty
  bool fanless = false;     // a sample came and holds no fans: there is no fan to control
  std::optional<std::string> refusal = std::nullopt;  // Monitor.helperRefusal
  bool updatesItself = false;  // Monitor.helperUpdatesItself: the installed helper needs no password to update
};

// takeOverHelper: install this copy's helper in place of one that refuses it (Monitor::takeOverHelper).
enum class BannerAction { none, beginSetup, refreshHelper, takeOverHelper };

// One banner: symbol, title, body, the orange pending line, the spinner line and the two buttons.
struct Banner {
  std::string symbol;
  std::string title;
  std::string body;
  std::optional<std::string> pendingLine;  // "Your fan setting is applied as soon as the helper is ready."
  std::optional<std::string> progress;     // "Uninstalling…" or "Setting up…" beside a spinner
  std::optional<std::string> secondaryTitle;
  BannerAction secondary = BannerAction::none;
  std::optional<std::string> primaryTitle;
  BannerAction primary = BannerAction::none;
  bool buttonsEnabled = true;
  bool operator==(const Banner&) const = default;
};

// The banner for the helper's state; nothing while it runs and nothing is being removed. An
// outdated helper is said to update itself only while the monitor is restarting it; otherwise
// (an outdated helper installed with the password is left as it is) the banner says it is from an
// older version and how to replace it. A machine without fans is offered no fan control: only a
// removal under way is shown.
// A helper that refuses this copy of the app says why: the banner gives its reason and what would
// help (refusalHelp). Where the helper was installed from another copy (takesOverHelper), it offers
// to install the helper for this copy, with the administrator's password, rather than naming a copy
// that may be gone; otherwise it offers no install, which would not help. A setting applied
// meanwhile is said to wait for what will happen, not for a helper that will not come by itself.
std::optional<Banner> helperBanner(const HelperView& helper);

// Whether installing this copy's helper ends the helper's refusal of this copy: the helper trusts
// another developer team's copies (another copy of Ostrel installed it) or none at all (an unsigned
// helper). Not for a refusal of this copy itself (unsigned, traced, injected, dumpable), which a new
// helper would refuse all the same.
bool takesOverHelper(const std::string& reason);

// What would help against the helper's refusal of this copy of the app, by its reason (the texts
// of the helper's caller check).
std::string refusalHelp(const std::string& reason);

// The fan speed chart, the safety note and the page's introduction ("Choose how fast each fan
// runs…"): only where there are fans, or before the first sample tells. A page for no fans says
// only that it has none.
bool showsFanChart(const std::optional<std::size_t>& fanCount);

// The policy a fan card shows: the user's choice waiting for the helper, else, once the helper's
// policies were read, the fan's (automatic without one); else what the fan does, not what was last
// read: automatic while it runs on automatic control, and nothing (no mode shown) while it runs
// manually under a policy this copy cannot read (a helper that refuses this copy).
std::optional<FanPolicy> cardPolicy(const FanReading& fan, const std::map<int, FanPolicy>& policies,
                                    const std::map<int, FanPolicy>& pending, bool policiesAvailable);

// "All fans to Auto": only with two fans or more and a helper that is running or outdated.
bool showsAllFansButton(std::size_t fanCount, HelperState state);

// The safety note naming this machine's failsafe ceiling as a whole number in the unit chosen for
// temperatures; empty while the machine is not known yet (no sampler).
std::string safetyNote(bool fahrenheit, const std::optional<SafetyLimits>& limits);

// While the helper's failsafe holds the fans on Auto: the page's banner on it (what tripped it, until
// when the fans stay on Auto, how much of the cool-down has passed, and that settings applied
// meanwhile wait) in the unit chosen for temperatures. Nothing while it does not hold. Where no
// CPU/GPU temperature can be read (`temperatureRead` false: the machine's sample has none), it says
// so instead of naming a temperature reached. A fan the user runs at (or within 5 % of) its maximum
// is held at its maximum through the hold rather than handed to Auto (`heldAtMaximum`: one such fan
// runs), and the banner says so.
struct FailsafeBanner {
  std::string title;
  std::string body;
  bool operator==(const FailsafeBanner&) const = default;
};
std::optional<FailsafeBanner> failsafeBanner(bool fahrenheit, const std::optional<FailsafeHold>& hold,
                                             bool temperatureRead, bool heldAtMaximum = false);
// The popover's one line on the same hold.
std::optional<std::string> failsafeLine(bool fahrenheit, const std::optional<FailsafeHold>& hold);

}  // namespace FansPageRules
}  // namespace ostrel
