#include "OstrelApp/Models/Launch/LaunchArguments.h"

#include "Platform/Browser/BrowserInstall.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ostrel {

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
