#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "CleanKit/Uninstaller/UninstallPlan.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Pages/PagePayloads.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class AppsModel;

// What the Apps page shows, worked out from its model: the header's subtitle, the searched and
// ordered app list, the cards' texts and buttons, the footer and the two confirmations. Every
// text is translated; counts are plain decimal numbers, sizes ByteFormat's.
namespace AppsPageRules {

// The header's second line: what the model knows of the tab's whole list (the search does not
// change it). "Looking…" only while a load runs and nothing is listed; after a load that found
// no app it counts 0 apps.
std::string subtitle(const AppsModel& model, AppsTab tab);
// The room the header keeps for the subtitle: on the Apps tab the count of a list of four figures
// (more only for a longer list) and a size of the widest kind, the same before the list arrives as
// after, without the measuring progress (shortened where it finds no room). A header that makes
// room for it keeps its layout while the list arrives, the apps are measured, their sizes grow and
// the progress comes and goes.
std::string widestSubtitle(const AppsModel& model, AppsTab tab);

// The apps whose name, a space and bundle id contain the trimmed search text (ignoring case; an
// empty text keeps all), largest total first, equal totals in the model's order.
std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, std::string_view search);
// The same list as positions in `apps`, without copying an app (AppsOrder keeps it as the list
// changes).
std::vector<std::size_t> shownOrder(const std::vector<InstalledApp>& apps, std::string_view search);

// How many characters of a name a card draws (it shortens them further to its width) and how many
// its tooltip holds.
inline constexpr std::size_t drawnNameLength = 200;
inline constexpr std::size_t tooltipNameLength = 1000;
// `text` as one line: every control character (line breaks and tabs included) becomes a space,
// and after `limit` characters (code points) it ends with "…". Invalid UTF-8 is kept as it is.
std::string oneLine(std::string_view text, std::size_t limit);

// The card's second line for an app that may be uninstalled: its bundle id and the folder that
// holds it (home-relative; the home itself as "~"), the non-empty ones joined by " · ".
std::string detail(const InstalledApp& app, const std::string& home);

// A coloured tag of an app card.
struct Tag {
  std::string text;
  Rgba color;
  bool operator==(const Tag&) const = default;
};
// "Protected" (gray), "Running" (orange), where a Linux application comes from ("Flatpak" or
// "Flatpak (system)", "AppImage", "In your home": teal), "Homebrew" (yellow, never translated), the
// package manager that holds it ("apt", "snap": yellow, never translated), each only when it
// applies, in that order.
std::vector<Tag> tags(const InstalledApp& app, bool running);
// The text of where the app comes from, for the kinds the package tag does not name already.
std::optional<std::string> sourceText(AppSource source);

// The card's size: the total, or "…" while the bundle is not measured.
std::string totalText(const InstalledApp& app);
// "%1$@ of files" under the total, only when the app has files outside its bundle.
std::optional<std::string> filesText(const InstalledApp& app);

// One line of an expanded card's file list: a place and its size.
struct FileLine {
  std::string path;
  std::int64_t bytes = 0;
  bool operator==(const FileLine&) const = default;
};
// An expanded card's file list, each of the app's places once, as the uninstaller names it.
// `taken` is what the app's uninstall takes unless the user ticks more: the app's own path, with
// what it counts for (AppsOrder::ownBytesTaken; not listed when its folder stays whole), then the
// leftovers outside it; their sizes add up to the card's total (AppsOrder::total). What stays
// unless ticked (AppLeftover::staysUnlessTicked) follows with its own sizes, in the leftovers'
// order: `personal` data, then what is only `named` like the app (its own folder among them when
// no record of its install proves it).
struct FileList {
  std::vector<FileLine> taken;
  std::vector<FileLine> personal;
  std::vector<FileLine> named;
};
FileList fileList(const InstalledApp& app);

// The uninstall button of one card.
struct UninstallButton {
  std::string label;    // "Looking…" while this app's plan is built, else "Uninstall…"
  bool enabled = true;  // not protected, not running, nothing else working or planning
  std::string tooltip;  // the protection, the running text or "Lists every file first"
};
UninstallButton uninstallButton(const InstalledApp& app, bool running, bool working,
                                const std::optional<std::string>& planning);

// The second line of a leftover card: the place count and, when known, how long ago it changed.
std::string placesLine(const OrphanData& group, Date now);

// The size column of a confirmation line: the size padded with spaces (or cut) to 10 characters.
std::string sizeColumn(std::int64_t bytes);
// Why a leftover the plan leaves in place is only named, as its line says it: "named like the
// app", "the app may write here", "the app's folder; what you keep in it goes with it", "not among
// the files its install lists".
std::string namedReason(const AppLeftover& leftover);
// Whether the plan leaves a leftover in place unless the user ticks it: personal data, and what
// is only named (AppLeftover::staysUnlessTicked).
bool tickable(const AppLeftover& leftover);

// The lines of the uninstall confirmation, and which of them carry a tick box.
struct ConfirmationLines {
  std::vector<std::string> texts;
  // The lines of the leftovers the plan leaves in place unless ticked: by their index in `texts`,
  // the path of the leftover each one names.
  std::map<std::size_t, std::string> tickable;
};
// The lines: the bundle, unless the app's own folder is among what stays unless ticked; when
// leftovers it leaves in place lie inside the app's own folder, that those stay there unless
// ticked; the leftovers that move (paths in the home written with "~"); the personal data and then
// what is only named, each kept unless ticked (a ticked one stays in its place in the list), a
// named one with how long ago it changed, as of `now`, and why it is only named, an install folder
// with its largest entries on the lines below it; that a shared program stays, the Homebrew note,
// the command flatpak removes a Flatpak application with, the package note.
ConfirmationLines confirmationLines(const UninstallPlan& plan, const std::string& home,
                                    std::optional<Date> now = std::nullopt);
// The texts of `confirmationLines`.
std::vector<std::string> lines(const UninstallPlan& plan, const std::string& home,
                               std::optional<Date> now = std::nullopt);

// The uninstall confirmation. Its summary names the app and how many of its files go with it
// (an app alone reads as such; a Flatpak is removed by flatpak, and only its files' size is what
// goes to the Trash); when the app's folder does not go whole, how many of the app's files go, every
// path the plan moves counted. A plan the uninstaller refuses says why in place of its summary and offers
// no move: its confirming button is disabled.
// `now` is when the plan was made (AppsModel::planMade): the ages it shows stay as they were while
// the confirmation is open. The tick boxes show `ticked` (the user's ticks, AppsModel::ticked),
// else what the plan takes; while the plan does not take exactly the ticked ones yet (the
// uninstaller plans again), it offers no move.
ConfirmRequest uninstallRequest(const UninstallPlan& plan, const std::string& home,
                                std::optional<Date> now = std::nullopt,
                                const std::optional<std::set<std::string>>& ticked = std::nullopt);
// The confirmation of moving the picked leftover groups.
ConfirmRequest orphansRequest(const std::vector<OrphanData>& picked, const std::string& home);

// The footer of the installed tab: the progress text while measuring or working, else nothing
// (the note about apps that cannot be uninstalled stands there).
std::optional<std::string> installedProgress(const AppsModel& model);

// What stands in place of an empty installed list: "Looking…" while the apps are listed, else what
// was looked for and found nowhere: the apps matching the search (its trimmed text, on one line),
// or any installed app at all.
std::string emptyInstalled(bool loading, std::string_view search);

// The sum of the groups' sizes.
std::int64_t bytes(const std::vector<OrphanData>& groups);

}  // namespace AppsPageRules
}  // namespace ostrel
