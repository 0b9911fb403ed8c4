#include "OstrelApp/Models/Launch/LaunchArguments.h"

#include "AgentDoctor/Text/Strings.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Launch/PictureFile.h"
#include "OstrelApp/Models/Launch/TerminalText.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace ostrel {
namespace {

// What an option takes after it.
enum class OptionTakes { nothing, folder, file, page, browser, number, twoFiles, maybeArea };

std::optional<OptionTakes> optionTakes(std::string_view option) {
  static const std::pair<std::string_view, OptionTakes> options[] = {
      {"--main", OptionTakes::nothing},           {"--disk", OptionTakes::nothing},
      {"--chrome-pages", OptionTakes::nothing},   {"--all", OptionTakes::nothing},
      {"--no-scan", OptionTakes::nothing},        {"--offscreen", OptionTakes::nothing},
      {"--install-helper", OptionTakes::nothing}, {"--render-preview", OptionTakes::folder},
      {"--snapshot", OptionTakes::file},          {"--page", OptionTakes::page},
      {"--app", OptionTakes::browser},            {"--snapshot-width", OptionTakes::number},
      {"--fixture", OptionTakes::twoFiles},       {"--agents", OptionTakes::maybeArea},
  };
  for (const auto& [name, value] : options) {
    if (name == option) return value;
  }
  return std::nullopt;
}

std::string missingValueText(std::string_view option, OptionTakes kind) {
  const std::string flag(option);
  switch (kind) {
    case OptionTakes::folder:
      return tr("%1$@ needs a folder", flag);
    case OptionTakes::file:
      return tr("%1$@ needs a file", flag);
    case OptionTakes::page:
      return tr("%1$@ needs a page name", flag);
    case OptionTakes::browser:
      return tr("%1$@ needs a browser's name", flag);
    case OptionTakes::number:
      return tr("%1$@ needs a whole number from 800 to 2200", flag);
    case OptionTakes::twoFiles:
      return tr("%1$@ needs two files", flag);
    case OptionTakes::nothing:
    case OptionTakes::maybeArea:
      break;
  }
  return {};
}

std::string areaNameList() {
  std::vector<std::string> names;
  for (Area each : allAreas) names.emplace_back(rawValue(each));
  return Strings::join(names, ", ");
}

// The pages "--page" takes with "--main", as the usage lists them: a placeholder in angle brackets
// stands for a name of the lists below it.
const char* const pageForms =
    "overview, sensors, fans, settings, memory, pages[:<browser>], disk[:<disk page>], agents[:<area>], "
    "apps[:installed], apps[:leftovers], space[:browse], space[:large], space[:duplicates]";

std::string diskPageNameList() {
  std::vector<std::string> names{"home", "overview"};
  for (CleanCategory category : DiskPage::categories()) names.emplace_back(rawValue(category));
  return Strings::join(names, ", ");
}

std::string browserNameList() {
  std::vector<std::string> names;
  for (const auto& browser : BrowserInstall::known()) names.push_back(browser.app);
  return Strings::join(names, ", ");
}

std::string unknownBrowserText(std::string_view name) {
  return tr("unknown browser “%1$@” (the browsers are %2$@)", std::string(name), browserNameList());
}

// Why a "--page" value of the main window names no page, listing the names that fit where it
// went wrong: the sub-pages of its page word ("disk:zzz" lists the disk pages), else the pages.
// Nothing when it names one: a page word and, where that page has any, one of its sub-pages; a
// browser's name in any case.
// The start page itself is read leniently (startPage); this is what a person gets told about.
std::optional<std::string> pageRefusal(std::string_view text) {
  const std::string whole(text);
  const size_t colon = text.find(':');
  const std::string_view head = text.substr(0, colon);
  const std::optional<std::string_view> sub =
      colon == std::string_view::npos ? std::nullopt : std::optional(text.substr(colon + 1));
  const auto among = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), *sub) != names.end();
  };
  for (std::string_view plain : {"overview", "sensors", "fans", "settings", "memory"}) {
    if (head == plain && !sub) return std::nullopt;
  }
  if (head == "pages") {
    if (!sub || BrowserInstall::named(*sub)) return std::nullopt;
    return unknownBrowserText(*sub);
  }
  if (head == "disk") {
    if (!sub || DiskPage::parse(*sub)) return std::nullopt;
    return tr("unknown page “%1$@” (the disk pages are %2$@)", whole, diskPageNameList());
  }
  if (head == "agents") {
    if (!sub || area(*sub)) return std::nullopt;
    return tr("unknown page “%1$@” (the areas are %2$@)", whole, areaNameList());
  }
  if (head == "apps") {
    if (!sub || among({"installed", "leftovers"})) return std::nullopt;
    return tr("unknown page “%1$@” (the apps pages are %2$@)", whole, std::string("installed, leftovers"));
  }
  if (head == "space") {
    if (!sub || among({"browse", "large", "duplicates"})) return std::nullopt;
    return tr("unknown page “%1$@” (the Space Lens pages are %2$@)", whole, std::string("browse, large, duplicates"));
  }
  return tr("unknown page “%1$@” (the pages are %2$@)", whole, std::string(pageForms));
}

// Where each option that shapes a window means something: the options that must be given with it
// (any one of them). The window modes are "--main", "--disk", "--agents" and "--chrome-pages".
struct OptionPlace {
  std::string_view option;
  std::vector<std::string_view> with;
};
const std::vector<OptionPlace>& optionPlaces() {
  static const std::vector<OptionPlace> places = {
      {"--offscreen", {"--main", "--disk", "--agents", "--chrome-pages"}},
      {"--snapshot", {"--main", "--disk", "--agents", "--chrome-pages"}},
      // A window drawn off-screen is there only to be photographed.
      {"--offscreen", {"--snapshot"}},
      {"--snapshot-width", {"--offscreen"}},
      {"--page", {"--main", "--disk"}},
      {"--all", {"--disk"}},
      {"--no-scan", {"--disk", "--agents"}},
      {"--app", {"--chrome-pages"}},
      {"--fixture", {"--chrome-pages"}},
  };
  return places;
}

// The options that choose what runs, of which one at most is given: the window modes, the
// popover's preview, and the status item's own option.
constexpr std::string_view modeOptions[] = {"--main",           "--disk",          "--agents",
                                            "--chrome-pages",   "--render-preview", "--install-helper"};

// The width a "--snapshot-width" value asks for: a whole number from 800 to 2200 in decimal digits
// alone (no sign, point, exponent or "0x"), else none.
std::optional<double> parseSnapshotWidth(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 800 || value > 2200) return std::nullopt;
  return value;
}

// Nothing when the path is a regular file that can be opened for reading, else why not. It is
// opened without waiting, so a FIFO named here never holds the start up.
std::optional<std::string> unreadableFile(const std::string& path) {
  const SmallFile::Opened opened = SmallFile::open(path);
  if (opened.descriptor) return std::nullopt;
  if (opened.type == S_IFDIR) return systemErrorText(EISDIR);
  if (opened.type != 0) return tr("not a regular file");
  return systemErrorText(opened.error);
}

}  // namespace

bool LaunchArguments::has(const std::string& flag) const {
  return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

std::optional<std::string> LaunchArguments::valueAfter(const std::string& flag) const {
  auto found = std::find(arguments_.begin(), arguments_.end(), flag);
  if (found == arguments_.end() || found + 1 == arguments_.end()) return std::nullopt;
  return *(found + 1);
}

LaunchArguments::Mode LaunchArguments::mode() const {
  if (previewFolder()) return Mode::preview;
  for (const char* flag : {"--main", "--disk", "--agents", "--chrome-pages"}) {
    if (has(flag)) return Mode::windowOnly;
  }
  return Mode::menuBar;
}

std::optional<std::string> LaunchArguments::previewFolder() const {
  return valueAfter("--render-preview");
}

bool LaunchArguments::offscreen() const {
  return has("--offscreen") || valueAfter("--snapshot").has_value();
}

std::string LaunchArguments::picturePlatform(const char* environment) {
  const std::string_view given = environment ? environment : "";
  if (given == "offscreen" || given.starts_with("offscreen:")) return std::string(given);
  return "offscreen";
}

bool LaunchArguments::picture() const {
  switch (mode()) {
    case Mode::preview:
      return true;
    case Mode::windowOnly:
      return offscreen();
    case Mode::menuBar:
      return false;
  }
  return false;
}

bool LaunchArguments::claimsSession() const {
  switch (mode()) {
    case Mode::preview:
      return false;
    case Mode::windowOnly:
      return !offscreen() && !valueAfter("--snapshot");
    case Mode::menuBar:
      return true;
  }
  return true;
}

MainPage LaunchArguments::startPage() const {
  auto pageArgument = valueAfter("--page");
  std::optional<MainPage> parsed = pageArgument ? MainPage::parse(*pageArgument) : std::nullopt;
  MainPage page = parsed.value_or(MainPage::overview());
  if (has("--disk")) {
    std::optional<DiskPage> diskPage = pageArgument ? DiskPage::parse(*pageArgument) : std::nullopt;
    page = MainPage::disk(diskPage.value_or(DiskPage::home()));
  }
  if (has("--agents")) {
    auto name = valueAfter("--agents");
    std::optional<Area> area = name ? ostrel::area(*name) : std::nullopt;
    page = MainPage::agents(area ? SidebarEntry::of(*area) : SidebarEntry::home());
  }
  if (has("--chrome-pages")) page = MainPage::browser(browserApp());
  return page;
}

std::string LaunchArguments::browserApp() const {
  if (auto given = valueAfter("--app")) return BrowserInstall::named(*given).value_or(*given);
  return BrowserInstall::preferredApp();
}

std::optional<std::pair<std::string, std::string>> LaunchArguments::fixture() const {
  auto found = std::find(arguments_.begin(), arguments_.end(), "--fixture");
  if (found == arguments_.end() || arguments_.end() - found < 3) return std::nullopt;
  return std::make_pair(*(found + 1), *(found + 2));
}

bool LaunchArguments::wantsHelp() const {
  return has("--help") || has("-h");
}

std::optional<std::string> LaunchArguments::problem() const {
  return check(true);
}

std::optional<std::string> LaunchArguments::helpProblem() const {
  return check(false);
}

std::optional<std::string> LaunchArguments::misplaced(std::string_view option) const {
  // Every place listed for the option must hold: "--offscreen" needs a window mode and "--snapshot".
  for (const auto& [name, with] : optionPlaces()) {
    if (name != option) continue;
    if (std::any_of(with.begin(), with.end(), [&](std::string_view each) { return has(std::string(each)); }))
      continue;
    // The main window opened on the diagnostics checks them as "--agents" does.
    if (option == "--no-scan" && has("--main") && startPage().kind == MainPage::Kind::agents) continue;
    if (with.size() == 1) return tr("%1$@ is used only with %2$@", std::string(option), std::string(with.front()));
    std::vector<std::string> names(with.begin(), with.end());
    return tr("%1$@ is used only with one of these: %2$@", std::string(option), Strings::join(names, ", "));
  }
  return std::nullopt;
}

std::optional<std::string> LaunchArguments::check(bool whole) const {
  const bool disk = has("--disk");
  const auto value = [&](size_t at) -> std::optional<std::string> {
    if (at >= arguments_.size() || arguments_[at].starts_with('-')) return std::nullopt;
    return arguments_[at];
  };
  std::vector<std::string_view> seen;
  for (size_t index = 1; index < arguments_.size(); ++index) {
    const std::string& argument = arguments_[index];
    if (argument == "--help" || argument == "-h") continue;
    const auto kind = optionTakes(argument);
    if (!kind) {
      if (argument.starts_with('-')) return tr("unknown option %1$@", argument);
      return tr("unexpected argument “%1$@”", argument);
    }
    if (whole) {
      // Each option is read once; a second one would be ignored, or would contradict the first.
      if (std::find(seen.begin(), seen.end(), argument) != seen.end()) return tr("%1$@ is given twice", argument);
      seen.push_back(argument);
      // An option given where it does not apply says so before its value is judged: "--page" beside
      // "--agents" is no page of the wrong name.
      if (*kind != OptionTakes::nothing && *kind != OptionTakes::maybeArea) {
        if (auto wrong = misplaced(argument)) return wrong;
      }
    }
    switch (*kind) {
      case OptionTakes::nothing:
        break;
      case OptionTakes::maybeArea:
        if (const auto name = value(index + 1)) {
          if (whole && !area(*name)) return tr("unknown area “%1$@” (the areas are %2$@)", *name, areaNameList());
          ++index;
        }
        break;
      case OptionTakes::twoFiles: {
        const auto before = value(index + 1);
        const auto after = before ? value(index + 2) : std::nullopt;
        if (!after) {
          if (whole) return missingValueText(argument, *kind);
          if (before) ++index;
          break;
        }
        for (const std::string& file : {*before, *after}) {
          if (!whole) break;
          if (const auto why = unreadableFile(file)) return tr("cannot read %1$@: %2$@", file, *why);
          if (!ChromePagesModel::isStoredRound(file)) return tr("%1$@ is no stored measuring round", file);
        }
        index += 2;
        break;
      }
      case OptionTakes::number: {
        // A number may start with a minus sign: whatever follows is this option's value unless it
        // is another option.
        const bool given = index + 1 < arguments_.size() && !optionTakes(arguments_[index + 1]) &&
                           arguments_[index + 1] != "--help" && arguments_[index + 1] != "-h";
        if (whole && (!given || !parseSnapshotWidth(arguments_[index + 1]))) return missingValueText(argument, *kind);
        if (given) ++index;
        break;
      }
      default: {
        const auto given = value(index + 1);
        if (!whole) {
          if (given) ++index;
          break;
        }
        if (!given || given->empty()) return missingValueText(argument, *kind);
        if (*kind == OptionTakes::page) {
          if (disk && !DiskPage::parse(*given))
            return tr("unknown disk page “%1$@” (the disk pages are %2$@)", *given, diskPageNameList());
          if (!disk) {
            if (auto refused = pageRefusal(*given)) return refused;
          }
        }
        if (*kind == OptionTakes::browser && !BrowserInstall::named(*given)) return unknownBrowserText(*given);
        // Where a picture goes: the file given, or panel.png in the preview's folder.
        if (*kind == OptionTakes::file || *kind == OptionTakes::folder) {
          const std::string target =
              *kind == OptionTakes::file ? *given : (std::filesystem::path(*given) / "panel.png").string();
          if (const auto refused = PictureFile::refusal(target)) return refused;
        }
        ++index;
        break;
      }
    }
  }
  if (!whole) return std::nullopt;
  // One thing runs: a window mode, the preview or the status item.
  std::optional<std::string_view> mode;
  for (std::string_view option : modeOptions) {
    if (!has(std::string(option))) continue;
    if (mode) {
      // Named in the order they were typed.
      const auto first = std::find(arguments_.begin(), arguments_.end(), *mode);
      const auto second = std::find(arguments_.begin(), arguments_.end(), option);
      return first < second ? tr("%1$@ and %2$@ cannot be used together", std::string(*mode), std::string(option))
                            : tr("%1$@ and %2$@ cannot be used together", std::string(option), std::string(*mode));
    }
    mode = option;
  }
  // An option that shapes a window only where it does.
  for (const auto& place : optionPlaces()) {
    if (!has(std::string(place.option))) continue;
    if (auto wrong = misplaced(place.option)) return wrong;
  }
  return std::nullopt;
}

namespace {

// The usage's lines are at most this many columns wide.
constexpr size_t usageWidth = 80;

// Lines, each ended, every one after the first indented by `indent` columns.
void addLines(std::string& text, const std::vector<std::string>& lines, size_t indent) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += std::string(indent, ' ');
    text += lines[i];
    text += '\n';
  }
}

// The usage's two-column lines: the form from the left margin, its meaning in a column of its own,
// under the form when the form reaches that column.
void addTable(std::string& text, const std::vector<std::pair<std::string, std::string>>& rows) {
  constexpr size_t column = 30;
  for (const auto& [form, meaning] : rows) {
    text += "  " + form;
    if (TerminalText::columns(form) + 2 + 2 > column) text += "\n" + std::string(column, ' ');
    else text += std::string(column - 2 - TerminalText::columns(form), ' ');
    const auto lines = TerminalText::wrap(meaning, usageWidth - column);
    addLines(text, lines, column);
    if (lines.empty()) text += '\n';
  }
}

// A paragraph wrapped to the width, each line after the first indented by `indent` columns.
void addParagraph(std::string& text, const std::string& paragraph, size_t indent = 0) {
  addLines(text, TerminalText::wrap(paragraph, usageWidth - indent), indent);
}

}  // namespace

std::string LaunchArguments::usage() {
  std::string text;
  addParagraph(text, tr("Usage: %1$@", "Ostrel " + tr("[option …]")));
  text += '\n';
  addParagraph(text, tr("Without an option Ostrel runs as a status item on the desktop's panel, with its popover and "
                        "the main window on demand."));
  text += '\n';
  addParagraph(text, tr("Options:"));
  addTable(text,
           {
               {"--main [--page <page>]", tr("the main window alone, on a page of the list below")},
               {"--disk [--page <disk page>] [--all] [--no-scan]",
                tr("the main window alone on a disk cleanup page; it shows a saved scan report that fits, else "
                   "scans (unless --no-scan); --all: every category, the scope a new window has anyway")},
               {"--agents [<area>] [--no-scan]",
                tr("the main window alone on the AI agent diagnostics, on an area of the list below")},
               {"--chrome-pages [--app <browser>] [--fixture <before> <after>]",
                tr("the main window alone on a browser's pages, filled from two stored measuring rounds with "
                   "--fixture")},
               {"--snapshot <file>",
                tr("writes the window as PNG once its page is ready, then exits; drawn off any screen, it needs "
                   "no display")},
               {"--offscreen [--snapshot-width <n>]",
                tr("with --snapshot: the window 740 high and n wide (a whole number from 800 to 2200; 1100 when "
                   "not given)")},
               {"--render-preview <dir>",
                tr("writes the popover as <dir>/panel.png as it opens on the screen, then exits")},
               {"--install-helper", tr("the status item, installing the fan helper at once")},
               {"--help", tr("shows this text")},
           });
  text += '\n';
  // The names the options take, each list after its title.
  const std::pair<std::string, std::string> lists[] = {
      {tr("Pages (<page>):"), pageForms},
      {tr("Disk pages (<disk page>):"), diskPageNameList()},
      {tr("Areas (<area>):"), areaNameList()},
      {tr("Browsers (<browser>, in any case):"), browserNameList()},
  };
  // A full-width colon ends with its own space.
  for (const auto& [title, names] : lists) addParagraph(text, title + (title.ends_with("：") ? "" : " ") + names, 2);
  text += '\n';
  addParagraph(text, tr("Environment:"));
  addTable(text,
           {
               {"OSTREL_HOME", tr("the home folder to work on, instead of $HOME")},
               {"OSTREL_LANG",
                tr("the language while the settings say “System”: en or zh_CN (else LANGUAGE, LC_ALL, "
                   "LC_MESSAGES, LANG)")},
               {"OSTREL_SMC_PROFILE",
                tr("the simulated machine: apple-silicon (the default), intel, fanless or a profile file")},
               {"OSTREL_SMC_DEVICE", tr("the simulated machine's device file")},
               {"OSTREL_SYSTEM_ROOT, OSTREL_PROC_ROOT, OSTREL_SYS_ROOT",
                tr("where the system's files, /proc and /sys lie (by default /, /proc and /sys)")},
               {"OSTREL_REDUCE_MOTION, OSTREL_REDUCE_TRANSPARENCY, OSTREL_INCREASE_CONTRAST",
                tr("1 or 0: overrides the desktop's setting")},
               {"OSTREL_CDP_URL", tr("a browser's DevTools address (ws:// on this computer)")},
               {"OSTREL_SCRIPTING_PATIENCE", tr("seconds a browser may take to answer, up to 3600")},
               {"OSTREL_CLEAN_TIMING", tr("when set, disk scans write their timings on standard error")},
               {"OSTREL_LAUNCHCTL, OSTREL_OSASCRIPT, OSTREL_OPEN, OSTREL_MDFIND, OSTREL_FLATPAK",
                tr("the programs run instead of launchctl, osascript, open, mdfind and flatpak")},
               {"QT_QPA_PLATFORM",
                tr("with --render-preview: offscreen:configfile=<file> sets the screen (Qt's offscreen platform "
                   "reads its size from the file; 800×800 without one)")},
           });
  text += '\n';
  addParagraph(text, tr("Exit status: 0 when the application ends or a picture is written, 1 when a picture could "
                        "not be written or its page was not ready in time, 2 when the command line cannot be used."));
  return text;
}

double LaunchArguments::snapshotWidth() const {
  const auto text = valueAfter("--snapshot-width");
  return text ? parseSnapshotWidth(*text).value_or(1100) : 1100;
}

}  // namespace ostrel
