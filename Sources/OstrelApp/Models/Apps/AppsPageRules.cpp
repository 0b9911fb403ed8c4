#include "OstrelApp/Models/Apps/AppsPageRules.h"

#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/Saturating.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "OstrelApp/Models/Support/ShownPaths.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Text/Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace ostrel::AppsPageRules {

// A name the desktop's entries give is shown whole in its tooltip.
static_assert(tooltipNameLength >= DesktopEntry::nameLimit);

namespace {

constexpr std::size_t sizeWidth = 10;

// The non-empty parts with " · " between them.
std::string dotted(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept),
               [](const auto& part) { return !part.empty(); });
  return fmt::format("{}", fmt::join(kept, " · "));
}

}  // namespace

std::string subtitle(const AppsModel& model, AppsTab tab) {
  if (tab == AppsTab::leftovers) {
    if (!model.orphans()) return tr("Looking for data of apps that are gone…");
    return trCount(static_cast<long long>(model.orphans()->size()), "%2$@ in %1$@ app that is gone",
                   "%2$@ in %1$@ apps that are gone", {ByteFormat::string(bytes(*model.orphans()))});
  }
  if (model.apps().empty() && model.loading()) return tr("Looking…");
  std::string text = trCount(static_cast<long long>(model.apps().size()), "%1$@ app · %2$@ with its files",
                             "%1$@ apps · %2$@ with their files", {ByteFormat::string(model.totalBytes())});
  if (model.measuring())
    text += " · " + tr("measuring %1$@ of %2$@", std::to_string(model.measured()),
                       std::to_string(model.apps().size()));
  return text;
}

std::string widestSubtitle(const AppsModel& model, AppsTab tab) {
  if (tab == AppsTab::leftovers) return subtitle(model, tab);
  // The same before the list arrives as after: a count of four figures at least (no home lists
  // ten thousand apps), so the header is laid out once, before the list replaces "Looking…".
  // Figures are as wide as each other; "88.8 MB" has as many of them as a size text has. The
  // measuring progress is left out: it comes and goes, the footer says it too, and where the
  // header has no room for it the subtitle shortens it rather than push the tabs and the search
  // under the titles of a window of the usual width.
  long long widest = 8888;
  while (widest < static_cast<long long>(model.apps().size())) widest = widest * 10 + 8;
  return trCount(widest, "%1$@ app · %2$@ with its files", "%1$@ apps · %2$@ with their files",
                 {ByteFormat::string(88'800'000)});
}

std::vector<std::size_t> shownOrder(const std::vector<InstalledApp>& apps, std::string_view search) {
  AppsOrder order;
  return order.update(apps, search);
}

std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, std::string_view search) {
  std::vector<InstalledApp> shown;
  for (std::size_t i : shownOrder(apps, search)) shown.push_back(apps[i]);
  return shown;
}

std::string oneLine(std::string_view text, std::size_t limit) { return Utf8::oneLine(text, limit); }

std::string detail(const InstalledApp& app, const std::string& home) {
  std::string folder = std::filesystem::path(app.path).parent_path().string();
  // A program directly in the home lies in "~", as everything below it reads.
  const std::string shown = folder.empty() ? "" : folder == home ? "~" : homeRelative(folder, home);
  return dotted({app.bundleID.value_or(""), shown});
}

std::vector<Tag> tags(const InstalledApp& app, bool running) {
  std::vector<Tag> result;
  if (app.protection) result.push_back({tr("Protected"), Palette::gray});
  if (running) result.push_back({tr("Running"), Palette::orange});
  if (auto source = sourceText(app.source)) result.push_back({*source, Palette::teal});
  if (app.cask) result.push_back({"Homebrew", Palette::yellow});
  if (app.package) result.push_back({app.package->manager, Palette::yellow});
  return result;
}

std::optional<std::string> sourceText(AppSource source) {
  switch (source) {
    case AppSource::flatpakUser: return std::string("Flatpak");
    case AppSource::flatpakSystem: return tr("Flatpak (system)");
    case AppSource::appImage: return std::string("AppImage");
    case AppSource::home: return tr("In your home");
    case AppSource::bundle:
    case AppSource::package: return std::nullopt;
  }
  return std::nullopt;
}

std::string totalText(const InstalledApp& app) {
  if (app.bytes < 1) return "…";
  return ByteFormat::string(AppsOrder::total(app));
}

std::optional<std::string> filesText(const InstalledApp& app) {
  const std::int64_t taken = AppsOrder::takenLeftoverBytes(app);
  if (taken < 1) return std::nullopt;
  return tr("%1$@ of files", ByteFormat::string(taken));
}

FileList fileList(const InstalledApp& app) {
  FileList list;
  const auto atOrInApp = [&](const std::string& path) {
    return path == app.path || path.starts_with(app.path + "/");
  };
  const bool folderStays = std::any_of(app.leftovers.begin(), app.leftovers.end(), [&](const AppLeftover& leftover) {
    return leftover.path == app.path && leftover.staysUnlessTicked();
  });
  if (!folderStays) list.taken.push_back({app.path, AppsOrder::ownBytesTaken(app)});
  for (const AppLeftover& leftover : app.leftovers) {
    if (leftover.staysUnlessTicked()) {
      (leftover.personal() ? list.personal : list.named).push_back({leftover.path, leftover.bytes});
    } else if (!atOrInApp(leftover.path)) {
      // What lies in the app's folder goes with it and is counted in its size.
      list.taken.push_back({leftover.path, leftover.bytes});
    }
  }
  return list;
}

UninstallButton uninstallButton(const InstalledApp& app, bool running, bool working,
                                const std::optional<std::string>& planning) {
  UninstallButton button;
  button.label = planning == app.path ? tr("Looking…") : tr("Uninstall…");
  button.enabled = !app.protection && !running && !working && !planning;
  if (app.protection)
    button.tooltip = *app.protection;
  else if (running)
    button.tooltip = tr("%1$@ is running; quit it first", oneLine(app.name, drawnNameLength));
  else
    button.tooltip = tr("Lists every file first");
  return button;
}

std::string placesLine(const OrphanData& group, Date now) {
  std::vector<std::string> parts{
      trCount(static_cast<long long>(group.items.size()), "%1$@ place", "%1$@ places")};
  if (auto lastUsed = group.lastUsed())
    parts.push_back(tr("last changed %1$@", AgeFormat::string(lastUsed, now)));
  return dotted(parts);
}

std::string sizeColumn(std::int64_t bytes) {
  std::string text = ByteFormat::string(bytes);
  if (text.size() >= sizeWidth) return text.substr(0, sizeWidth);
  return text + std::string(sizeWidth - text.size(), ' ');
}

std::string namedReason(const AppLeftover& leftover) {
  switch (leftover.namedBecause().value_or(NamedBecause::nameAlike)) {
    case NamedBecause::mayWrite: return tr("the app may write here");
    case NamedBecause::appFolder: return tr("the app's folder; what you keep in it goes with it");
    case NamedBecause::unlisted: return tr("not among the files its install lists");
    case NamedBecause::kindUnsaid: return tr("its data; the app does not say what it keeps");
    case NamedBecause::holdsPrograms: return tr("a launcher's data: it holds other programs, their settings and saves");
    case NamedBecause::nameAlike: break;
  }
  return tr("named like the app");
}

namespace {

bool takesWhole(const UninstallPlan& plan) {
  return std::find(plan.paths.begin(), plan.paths.end(), plan.app.path) != plan.paths.end();
}

// Whether the app's own folder is one of what stays unless ticked (no record of its install
// proves it).
bool folderTickable(const UninstallPlan& plan) {
  const auto& leftovers = plan.app.leftovers;
  return std::any_of(leftovers.begin(), leftovers.end(), [&](const AppLeftover& leftover) {
    return leftover.path == plan.app.path && tickable(leftover);
  });
}

// What the plan moves of the app's own folder: all of it, or, when what its record does not list
// stays, the listed parts around that.
std::int64_t appBytesMoved(const UninstallPlan& plan) {
  std::int64_t bytes = plan.app.bytes;
  if (plan.kept)
    for (const AppLeftover& leftover : *plan.kept)
      if (leftover.path.starts_with(plan.app.path + "/")) bytes -= std::min(bytes, leftover.bytes);
  return bytes;
}

}  // namespace

bool tickable(const AppLeftover& leftover) {
  return leftover.staysUnlessTicked();
}

ConfirmationLines confirmationLines(const UninstallPlan& plan, const std::string& home, std::optional<Date> now) {
  ConfirmationLines result;
  auto& texts = result.texts;
  const auto& leftovers = plan.app.leftovers;
  // The app's own folder is listed among what stays unless ticked when nothing proves it. A
  // Flatpak's deployment does not go to the Trash: flatpak deletes it, as its line below says.
  if (!folderTickable(plan) && !plan.app.fromFlatpak())
    texts.push_back(sizeColumn(appBytesMoved(plan)) + homeRelative(plan.app.path, home));
  // What its record does not list lies inside what the first line names: the line alone would read
  // as if it went too.
  const std::string inside = plan.app.path + "/";
  if (std::any_of(leftovers.begin(), leftovers.end(),
                  [&](const AppLeftover& leftover) { return tickable(leftover) && leftover.path.starts_with(inside); }))
    texts.push_back(tr("What the record of its install does not list (below) stays in %1$@ unless you tick it.",
                       homeRelative(plan.app.path, home)));
  const std::set<std::string> moved(plan.paths.begin(), plan.paths.end());
  for (const auto& leftover : leftovers)
    if (!tickable(leftover) && moved.count(leftover.path) != 0)
      texts.push_back(sizeColumn(leftover.bytes) + homeRelative(leftover.path, home));
  // Personal data, then what may be another program's or the user's: each keeps its line whether
  // ticked or not, so that a tick moves nothing under the keyboard.
  const auto personal = [](const AppLeftover& leftover) { return leftover.personal(); };
  const auto listTicked = [&](const std::string& heading, auto&& belongs, auto&& line) {
    bool headed = false;
    for (const auto& leftover : leftovers) {
      if (!tickable(leftover) || !belongs(leftover)) continue;
      if (!headed) texts.push_back(heading);
      headed = true;
      result.tickable[texts.size()] = leftover.path;
      texts.push_back(line(leftover));
      // An install folder shows what is in it before it is ticked.
      for (const AppLeftover::Part& part : leftover.parts)
        texts.push_back("    " + sizeColumn(part.bytes) + std::filesystem::path(part.path).filename().string());
    }
  };
  const auto named = [&](const AppLeftover& leftover) {
    std::vector<std::string> parts{sizeColumn(leftover.bytes) + homeRelative(leftover.path, home)};
    if (leftover.lastUsed && now) parts.push_back(tr("last changed %1$@", AgeFormat::string(leftover.lastUsed, *now)));
    parts.push_back(namedReason(leftover));
    return dotted(parts);
  };
  listTicked(tr("Your data (profiles, chat history, mail) stays unless you tick it:"), personal,
             [&](const AppLeftover& leftover) {
               return leftover.namedBecause() ? named(leftover)
                                              : sizeColumn(leftover.bytes) + homeRelative(leftover.path, home);
             });
  listTicked(tr("Left in place unless you tick it, as it may be yours or another program's:"),
             [&](const AppLeftover& leftover) { return !personal(leftover); }, named);
  if (plan.app.sharedProgram)
    texts.push_back(tr("Its program, %1$@, is not this app's alone and stays.",
                       homeRelative(*plan.app.sharedProgram, home)));
  // What lies on a share that did not answer was neither asked nor measured, and stays.
  for (const std::string& away : plan.app.unanswered)
    texts.push_back(dotted({homeRelative(away, home), tr("on a network share that is not answered")}));
  if (plan.app.cask)
    texts.push_back(
        tr("Homebrew installed it: run brew uninstall --cask %1$@ afterwards so Homebrew forgets it.",
           *plan.app.cask));
  if (plan.app.fromFlatpak()) {
    if (const auto command = AppUninstaller::removalCommand(plan.app)) {
      texts.push_back(plan.app.source == AppSource::flatpakSystem
                          ? tr("flatpak removes the app itself, as the administrator (it asks for the password): %1$@",
                               *command)
                          : tr("flatpak removes the app itself: %1$@", *command));
    }
  }
  if (!plan.receipts.empty()) {
    texts.push_back(tr("Installed by a package (%1$@); files it put outside your home folder stay.",
                       fmt::format("{}", fmt::join(plan.receipts, ", "))));
  }
  return result;
}

std::vector<std::string> lines(const UninstallPlan& plan, const std::string& home, std::optional<Date> now) {
  return confirmationLines(plan, home, now).texts;
}

ConfirmRequest uninstallRequest(const UninstallPlan& plan, const std::string& home, std::optional<Date> now,
                                const std::optional<std::set<std::string>>& ticked) {
  ConfirmRequest request;
  const std::string name = oneLine(plan.app.name, drawnNameLength);
  request.title = tr("Uninstall %1$@?", name);
  // What goes besides the app's folder taken whole; every path when the folder is not.
  const bool whole = takesWhole(plan);
  const std::size_t files = plan.paths.size() - (whole ? 1 : 0);
  const auto count = static_cast<long long>(files);
  if (plan.app.fromFlatpak()) {
    // flatpak removes the app itself; only its files go to the Trash.
    const std::int64_t trashed = plan.bytes - plan.app.bytes;
    request.summary = files == 0
                          ? tr("flatpak removes %1$@ (%2$@); nothing goes to the Trash.", name,
                               ByteFormat::string(plan.app.bytes))
                          : trCount(count, "flatpak removes %2$@; one of its files goes to the Trash: %3$@.",
                                    "flatpak removes %2$@; %1$@ of its files go to the Trash: %3$@.",
                                    {name, ByteFormat::string(trashed)});
  } else if (!whole) {
    // Its folder stays, or goes in parts: the name alone would read as if it all went.
    request.summary = trCount(count, "One of %2$@'s files goes to the Trash: %3$@.",
                              "%1$@ of %2$@'s files go to the Trash: %3$@ in all.",
                              {name, ByteFormat::string(plan.bytes)});
  } else {
    request.summary = files == 0
                          ? tr("%1$@ goes to the Trash: %2$@.", name, ByteFormat::string(plan.bytes))
                          : trCount(count, "%2$@ and one of its files go to the Trash: %3$@ in all.",
                                    "%2$@ and %1$@ of its files go to the Trash: %3$@ in all.",
                                    {name, ByteFormat::string(plan.bytes)});
  }
  request.destructive = false;
  request.heading = tr("What will be moved to the Trash");
  ConfirmationLines shown = confirmationLines(plan, home, now);
  request.lines = std::move(shown.texts);
  // A leftover goes when the plan names it or a folder it lies in (the app's folder taken whole).
  const auto takes = [&](const std::string& path) {
    return std::any_of(plan.paths.begin(), plan.paths.end(),
                       [&](const std::string& moved) { return path == moved || path.starts_with(moved + "/"); });
  };
  bool follows = true;  // the plan takes exactly the ticked leftovers
  for (const auto& [line, path] : shown.tickable) {
    const bool taken = takes(path);
    const bool tick = ticked ? ticked->count(path) != 0 : taken;
    request.ticks[line] = tick;
    follows = follows && tick == taken;
  }
  request.confirmable = follows;
  request.footnote =
      tr("You can put them back from the Trash. Moves are listed in %1$@.", ShownPaths::cleanLog(home));
  request.confirmTitle = tr("Move to Trash");
  // The uninstaller would refuse this plan whatever the user answers: say why, offer no move.
  if (plan.blocked) {
    request.summary = *plan.blocked;
    request.confirmable = false;
  }
  return request;
}

ConfirmRequest orphansRequest(const std::vector<OrphanData>& picked, const std::string& home) {
  ConfirmRequest request;
  request.title = trCount(static_cast<long long>(picked.size()), "Remove data of %1$@ deleted app?",
                          "Remove data of %1$@ deleted apps?");
  request.summary = tr(
      "%1$@ goes to the Trash. Each one is checked again first: still not installed, not running, untouched "
      "for 30 days.",
      ByteFormat::string(bytes(picked)));
  request.destructive = false;
  request.heading = tr("What will be moved to the Trash");
  for (const auto& group : picked)
    for (const auto& item : group.items)
      request.lines.push_back(sizeColumn(item.bytes) + homeRelative(item.path, home));
  request.footnote =
      tr("You can put them back from the Trash. Moves are listed in %1$@.", ShownPaths::cleanLog(home));
  request.confirmTitle = tr("Move to Trash");
  return request;
}

std::optional<std::string> installedProgress(const AppsModel& model) {
  if (model.working()) return tr("Moving to the Trash…");
  if (model.measuring())
    return tr("measuring %1$@ of %2$@", std::to_string(model.measured()),
              std::to_string(model.apps().size()));
  return std::nullopt;
}

std::string emptyInstalled(bool loading, std::string_view search) {
  if (loading) return tr("Looking…");
  const std::string query = TextSearch::trimmed(search);
  if (query.empty()) return tr("No installed apps found.");
  return tr("No app matches “%1$@”.", oneLine(query, 60));  // one line: a long search is cut
}

std::int64_t bytes(const std::vector<OrphanData>& groups) {
  std::int64_t total = 0;
  for (const auto& group : groups) total = saturatingAdd(total, group.bytes());
  return total;
}

}  // namespace ostrel::AppsPageRules
