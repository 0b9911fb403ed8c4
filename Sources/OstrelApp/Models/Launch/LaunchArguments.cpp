#include "OstrelApp/Models/Launch/LaunchArguments.h"

#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Browser/BrowserInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
      return tr("%1$@ needs a number", flag);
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

// Whether a "--page" value names a page exactly: a page word and, where that page has any, one of
// its sub-pages ("disk:dev-caches", "agents:mcp", "space:large"); a browser's pages take any name.
// The start page itself is read leniently (startPage); this is what a person gets told about.
bool namesAPage(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view head = text.substr(0, colon);
  const std::optional<std::string_view> sub =
      colon == std::string_view::npos ? std::nullopt : std::optional(text.substr(colon + 1));
  for (std::string_view plain : {"overview", "sensors", "fans", "settings", "memory"}) {
    if (head == plain) return !sub;
  }
  if (head == "pages") return !sub || !sub->empty();
  if (!sub) return head == "disk" || head == "agents" || head == "apps" || head == "space";
  if (head == "disk") return DiskPage::parse(*sub).has_value();
  if (head == "agents") return area(*sub).has_value();
  if (head == "apps") return *sub == "installed" || *sub == "leftovers";
  if (head == "space") return *sub == "browse" || *sub == "large" || *sub == "duplicates";
  return false;
}

std::string diskPageNameList() {
  std::vector<std::string> names{"home", "overview"};
  for (CleanCategory category : DiskPage::categories()) names.emplace_back(rawValue(category));
  return Strings::join(names, ", ");
}

// Nothing when the path is a file that can be opened for reading, else why not.
std::optional<std::string> unreadableFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return systemErrorText(errno);
  struct stat status {};
  const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  ::close(descriptor);
  if (folder) return systemErrorText(EISDIR);
  return std::nullopt;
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
  if (auto named = valueAfter("--app")) return *named;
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
  const bool disk = has("--disk");
  const auto value = [&](size_t at) -> std::optional<std::string> {
    if (at >= arguments_.size() || arguments_[at].starts_with('-')) return std::nullopt;
    return arguments_[at];
  };
  for (size_t index = 1; index < arguments_.size(); ++index) {
    const std::string& argument = arguments_[index];
    if (argument == "--help" || argument == "-h") continue;
    const auto kind = optionTakes(argument);
    if (!kind) {
      if (argument.starts_with('-')) return tr("unknown option %1$@", argument);
      return tr("unexpected argument “%1$@”", argument);
    }
    switch (*kind) {
      case OptionTakes::nothing:
        break;
      case OptionTakes::maybeArea:
        if (const auto name = value(index + 1)) {
          if (!area(*name)) return tr("unknown area “%1$@” (the areas are %2$@)", *name, areaNameList());
          ++index;
        }
        break;
      case OptionTakes::twoFiles: {
        const auto before = value(index + 1);
        const auto after = before ? value(index + 2) : std::nullopt;
        if (!after) return missingValueText(argument, *kind);
        for (const std::string& file : {*before, *after}) {
          if (const auto why = unreadableFile(file)) return tr("cannot read %1$@: %2$@", file, *why);
        }
        index += 2;
        break;
      }
      default: {
        const auto given = value(index + 1);
        if (!given || given->empty()) return missingValueText(argument, *kind);
        if (*kind == OptionTakes::page) {
          if (disk && !DiskPage::parse(*given))
            return tr("unknown disk page “%1$@” (the pages are %2$@)", *given, diskPageNameList());
          if (!disk && !namesAPage(*given))
            return tr("unknown page “%1$@” (the pages are %2$@)", *given,
                      std::string("overview, sensors, fans, settings, memory, pages[:<browser>], disk[:<page>], "
                                  "agents[:<area>], apps[:leftovers], space[:large], space[:duplicates]"));
        }
        ++index;
        break;
      }
    }
  }
  return std::nullopt;
}

std::string LaunchArguments::usage() {
  // Each option's form, then what it does; a form too long for its column puts the text on the
  // next line.
  const std::pair<std::string, std::string> options[] = {
      {"--main [--page <page>]",
       tr("the main window alone, on a page: overview, sensors, fans, settings, memory, pages[:<browser>], "
          "disk[:<page>], agents[:<area>], apps[:leftovers], space[:large], space[:duplicates]")},
      {"--disk [--page <page>] [--all] [--no-scan]",
       tr("the main window alone on a disk cleanup page (home, overview or a category); it shows a saved "
          "scan report that fits, else scans (unless --no-scan)")},
      {"--agents [<area>]", tr("the main window alone on the AI agent diagnostics")},
      {"--chrome-pages [--app <browser>] [--fixture <before> <after>]",
       tr("the main window alone on a browser's pages, filled from two stored measuring rounds with "
          "--fixture")},
      {"--offscreen [--snapshot-width <n>]",
       tr("the window drawn off-screen, 740 high and n (800 to 2200, else 1100) wide")},
      {"--snapshot <file>", tr("writes the window as PNG once its page is ready, then exits")},
      {"--render-preview <dir>", tr("writes the popover as <dir>/panel.png, then exits")},
      {"--install-helper", tr("the status item, installing the fan helper at once")},
      {"--help", tr("shows this text")},
  };
  constexpr size_t column = 30;
  std::string text =
      tr("Usage: %1$@", "Ostrel " + tr("[option …]")) + "\n\n" +
      tr("Without an option Ostrel runs as a status item on the desktop's panel, with its popover and "
         "the main window on demand.") +
      "\n\n" + tr("Options:") + "\n";
  for (const auto& [form, meaning] : options) {
    text += "  " + form;
    if (form.size() + 2 < column)
      text += std::string(column - form.size() - 2, ' ');
    else
      text += "\n" + std::string(column, ' ');
    text += meaning + "\n";
  }
  text += "\n" + tr("Exit status: 0 when the application or a picture mode ends, 2 when the command line "
                    "cannot be used.") +
          "\n";
  return text;
}

double LaunchArguments::snapshotWidth() const {
  auto text = valueAfter("--snapshot-width");
  if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return 1100;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text->c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(value)) return 1100;
  return (value >= 800 && value <= 2200) ? value : 1100;
}

}  // namespace ostrel
