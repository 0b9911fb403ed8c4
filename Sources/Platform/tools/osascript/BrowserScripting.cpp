/*
 * Lets a script ask about a browser's windows and tabs and change them, by way of DevTools
 * commands. The calls that can fail run inside guarded, which turns an exception into a script
 * error, and reach their browser through link, which connects on first use and keeps the
 * connection. The windows, the tabs and the active tab's index all come from pages: it lists the
 * targets, pairs pages with tabs to learn their places, asks for each page's window and sorts.
 * What it learns stays in tabOf_ and windowOf_ for later calls, and madeLast_ holds the window
 * that windows puts first.
 */
#include "BrowserScripting.h"

#include "Platform/Browser/BrowserInstall.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace ostrel {
namespace {

// Scripts hold window ids as JavaScript numbers, which are exact up to 2^53.
constexpr double largestWindow = 9007199254740992.0;

// Infinity, NaN, fractions and sizes beyond 2^53 are refused before the cast, which is undefined
// for a double that does not fit the integer type. So 12.0 gives 12, while 12.5 gives none.
std::optional<std::int64_t> windowNumber(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > largestWindow) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// A window id as the browser gave it; none for anything but such a whole number.
std::optional<std::int64_t> windowNumber(const nlohmann::json& value) {
  // Unsigned comes first because is_number_integer is true for unsigned values too. Read as
  // signed, 18446744073709551615 would become -1 and pass the range check below.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(largestWindow)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number > static_cast<std::int64_t>(largestWindow) || number < -static_cast<std::int64_t>(largestWindow)) {
      return std::nullopt;
    }
    return number;
  }
  if (value.is_number_float()) return windowNumber(value.get<double>());
  return std::nullopt;
}

// The window id under "windowId" of a reply; none when it is missing or no usable number.
std::optional<std::int64_t> windowIn(const nlohmann::json& reply) {
  // find gives end() on a value that is no object as well, so a malformed reply ends up as none
  // instead of throwing.
  const auto found = reply.find("windowId");
  return found == reply.end() ? std::nullopt : windowNumber(*found);
}

// The text under `key` of an object: empty when the key is missing, none when the value is there
// but is no text, or the object is no object (a reply that is not of the expected form).
std::optional<std::string> textIn(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::string();
  if (!found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A whole number from 0 up, as the browser gave it; none for anything else.
std::optional<std::int64_t> placeIn(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(largestWindow)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  // A negative place such as -1 is refused, and so is 2.0, since a float is no integer to the JSON
  // library; windowNumber would take both.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return windowNumber(value);
  return std::nullopt;
}

// Where a page sits, as the browser tells it of its tab target ("embedderData").
void readEmbedderData(const nlohmann::json& target, std::optional<std::int64_t>& place,
                      std::optional<bool>& active) {
  const auto data = target.find("embedderData");
  if (data == target.end() || !data->is_object()) return;
  if (const auto index = data->find("tabStripIndex"); index != data->end()) place = placeIn(*index);
  if (const auto shown = data->find("tabActive"); shown != data->end() && shown->is_boolean())
    active = shown->get<bool>();
}

BrowserScripting::Connect devToolsLinks(const std::filesystem::path& home) {
  return [home](const std::string& app) -> BrowserScripting::Link {
    const auto pid = DevToolsLink::mainProcess(app, home);
    if (!pid) throw BrowserToolError(app + " is not running");
    // Both functions returned below share this one link, so commands and watches use the same
    // connection and its sessions. It closes when the last copy of either function is gone.
    auto link = std::make_shared<DevToolsLink>(app, *pid, home);
    return {[link](const std::string& method, const nlohmann::json& params,
                   const std::optional<std::string>& session) { return link->call(method, params, session); },
            [link](const std::string& method, const nlohmann::json& params, const std::string& session,
                   const std::string& event) { return link->watch(method, params, session, event); }};
  };
}

}  // namespace

BrowserScripting::BrowserScripting(QJSEngine& engine, std::filesystem::path home)
    : BrowserScripting(engine, home, devToolsLinks(home)) {}

BrowserScripting::BrowserScripting(QJSEngine& engine, std::filesystem::path home, Connect connect)
    : engine_(engine), home_(std::move(home)), connect_(std::move(connect)) {}

BrowserScripting::~BrowserScripting() = default;

// The script sees the exception's text as its own error, and the fallback only gives the C++
// caller something to return. Callers name T explicitly, because it cannot be deduced from a
// lambda passed as a std::function.
template <class T>
T BrowserScripting::guarded(const std::function<T()>& work, T fallback) {
  try {
    return work();
  } catch (const std::exception& error) {
    engine_.throwError(QString::fromStdString(error.what()));
    return fallback;
  }
}

BrowserScripting::Link& BrowserScripting::link(const std::string& app) {
  auto& slot = links_[app];
  // When connect_ throws, the slot stays without a call function, so the next use of the same
  // browser tries to connect again.
  if (!slot.call) slot = connect_(app);
  return slot;
}

void BrowserScripting::list(const std::string& app, std::vector<PageInfo>& pages, std::vector<TabInfo>& tabs) {
  auto& devtools = link(app).call;
  nlohmann::json listing;
  try {
    listing = devtools("Target.getTargets",
                       {{"filter", nlohmann::json::array({{{"type", "tab"}}, {{"type", "page"}}})}}, std::nullopt);
  } catch (const BrowserToolError&) {
    // A browser that takes no filter lists its pages, and no tab targets.
    listing = devtools("Target.getTargets", nlohmann::json::object(), std::nullopt);
  }
  const auto targets = listing.find("targetInfos");
  if (targets == listing.end() || !targets->is_array()) return;
  for (const auto& target : *targets) {
    const auto type = textIn(target, "type");
    const auto id = textIn(target, "targetId");
    const auto url = textIn(target, "url");
    const auto title = textIn(target, "title");
    if (!id || id->empty() || !url || !title) continue;  // a target of another form is no tab
    if (type == "page") {
      // The window is 0 only until pages replaces it; a page for which no window is found is left
      // out of what pages returns.
      pages.push_back({*id, *url, *title, 0, std::nullopt, std::nullopt});
    } else if (type == "tab") {
      TabInfo tab{*id, *url, *title, std::nullopt, std::nullopt};
      readEmbedderData(target, tab.place, tab.active);
      tabs.push_back(std::move(tab));
    }
  }
}

std::optional<std::string> BrowserScripting::pageOfTab(const std::string& app, const std::string& tab) {
  auto& browser = link(app);
  // A link without a watch function cannot collect events, so tabs are then paired by address and
  // title alone.
  if (!browser.watch) return std::nullopt;
  const auto session = textIn(
      browser.call("Target.attachToTarget", {{"targetId", tab}, {"flatten", true}}, std::nullopt), "sessionId");
  if (!session || session->empty()) return std::nullopt;
  std::optional<std::string> page;
  try {
    // Attached to a tab, the browser names the page it holds as it attaches to it.
    const auto events = browser.watch(
        "Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}},
        *session, "Target.attachedToTarget");
    for (const auto& event : events) {
      const auto info = event.is_object() ? event.find("targetInfo") : event.end();
      // Only a page without a subtype counts as the tab's own page. Should several such events
      // come, the last one wins.
      if (info == event.end() || textIn(*info, "type") != "page" || info->contains("subtype")) continue;
      if (const auto id = textIn(*info, "targetId"); id && !id->empty()) page = *id;
    }
  } catch (const BrowserToolError&) {
    page.reset();  // a tab that cannot be asked keeps no place
  }
  // Reached after a failed watch too, as the catch above swallows the BrowserToolError; otherwise
  // the tab would stay attached while the connection lasts.
  browser.call("Target.detachFromTarget", {{"sessionId", *session}}, std::nullopt);
  return page;
}

void BrowserScripting::pair(const std::string& app, const std::vector<PageInfo>& pages,
                            const std::vector<TabInfo>& tabs) {
  // A page and a tab alone with their address and title go together; the others are asked.
  std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::string>, std::vector<std::string>>>
      byKey;
  std::set<std::string> paired;
  // Pairs from earlier calls are kept: a page and a tab already matched are left out of the groups
  // and stay together even when the page's address changes.
  for (const auto& [page, tab] : tabOf_) paired.insert(tab);
  for (const auto& page : pages) {
    if (!tabOf_.contains(page.id)) byKey[{page.url, page.title}].first.push_back(page.id);
  }
  for (const auto& tab : tabs) {
    if (!paired.contains(tab.id)) byKey[{tab.url, tab.title}].second.push_back(tab.id);
  }
  for (const auto& [key, group] : byKey) {
    const auto& [pageIds, tabIds] = group;
    if (pageIds.empty() || tabIds.empty()) continue;
    // Two pages and two tabs that all show about:blank under the same title share one key, which
    // cannot tell them apart, so each of those tabs is asked, at the cost of an attach, a watch
    // and a detach.
    if (pageIds.size() == 1 && tabIds.size() == 1) {
      tabOf_[pageIds.front()] = tabIds.front();
      continue;
    }
    for (const auto& tab : tabIds) {
      const auto page = pageOfTab(app, tab);
      // The page named is taken only if it is in this group. Otherwise the tab stays unpaired and
      // is looked at again on the next call of pages.
      if (page && std::find(pageIds.begin(), pageIds.end(), *page) != pageIds.end()) tabOf_[*page] = tab;
    }
  }
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pages(const std::string& app) {
  auto& devtools = link(app).call;
  std::vector<PageInfo> listed;
  std::vector<TabInfo> tabs;
  list(app, listed, tabs);
  pair(app, listed, tabs);
  std::vector<PageInfo> pages;
  for (auto& page : listed) {
    // A tab stays in its window while a script runs, so each is asked once.
    auto known = windowOf_.find(page.id);
    if (known == windowOf_.end()) {
      std::optional<std::int64_t> window;
      try {
        window = windowIn(devtools("Browser.getWindowForTarget", {{"targetId", page.id}}, std::nullopt));
      } catch (const BrowserToolError&) {
        // A page in no window (driven by an automation tool) is no tab.
      }
      // A page found to have no window is remembered as well, as none, so it is neither listed nor
      // asked again.
      known = windowOf_.emplace(page.id, window).first;
    }
    if (!known->second) continue;
    page.window = *known->second;
    if (const auto tab = tabOf_.find(page.id); tab != tabOf_.end()) {
      const auto info =
          std::find_if(tabs.begin(), tabs.end(), [&](const TabInfo& each) { return each.id == tab->second; });
      if (info != tabs.end()) {
        page.place = info->place;
        page.active = info->active;
      }
    }
    pages.push_back(std::move(page));
  }
  // The strip's order; pages of no known place after the others, in the listing's order.
  std::stable_sort(pages.begin(), pages.end(), [](const PageInfo& a, const PageInfo& b) {
    // Places 2, none, 0 are sorted to 0, 2, none. Two pages without a place compare as equal, and
    // the stable sort leaves them as they were. Pages of several windows are mixed here; pagesOf
    // filters them later without changing the order.
    if (a.place.has_value() != b.place.has_value()) return a.place.has_value();
    return a.place && *a.place < *b.place;
  });
  return pages;
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pagesOf(const std::string& app, double window) {
  // A window number that matches nothing, NaN included, gives an empty list and not an error.
  auto all = pages(app);
  // Every id kept is exact as a double, so a script's number matches only its own window.
  std::erase_if(all, [&](const PageInfo& page) { return static_cast<double>(page.window) != window; });
  return all;
}

bool BrowserScripting::visible(const std::string& app, const std::string& id) {
  auto& devtools = link(app).call;
  const auto session =
      textIn(devtools("Target.attachToTarget", {{"targetId", id}, {"flatten", true}}, std::nullopt), "sessionId");
  if (!session || session->empty()) return false;  // a page that cannot be attached to is not shown
  bool shown = false;
  try {
    const auto answer = devtools(
        "Runtime.evaluate", {{"expression", "document.visibilityState"}, {"returnByValue", true}}, *session);
    // DevToolsLink has already taken off the reply's outer result; this one is the evaluated
    // object, whose value is the string itself because of returnByValue.
    const auto result = answer.find("result");
    shown = result != answer.end() && textIn(*result, "value") == "visible";
  } catch (const BrowserToolError&) {
    shown = false;  // a page that does not answer is not the one being shown
  }
  devtools("Target.detachFromTarget", {{"sessionId", *session}}, std::nullopt);
  return shown;
}

bool BrowserScripting::known(const QString& app) const {
  const auto name = app.toStdString();
  const auto& browsers = BrowserInstall::known();
  return std::any_of(browsers.begin(), browsers.end(),
                     [&](const auto& browser) { return browser.app == name; });
}

bool BrowserScripting::running(const QString& app) {
  // This looks only at processes and opens no link, so a browser without remote debugging still
  // counts as running. More than one main process raises a script error.
  return guarded<bool>([&] { return DevToolsLink::mainProcess(app.toStdString(), home_).has_value(); },
                       false);
}

QVariantList BrowserScripting::windows(const QString& app) {
  return guarded<QVariantList>(
      [&] {
        const auto name = app.toStdString();
        std::vector<std::int64_t> ids;
        for (const auto& page : pages(name)) {
          if (std::find(ids.begin(), ids.end(), page.window) == ids.end()) ids.push_back(page.window);
        }
        // Highest number first, then the window made last moves to the front while the others keep
        // their order: 3, 7, 5 becomes 7, 5, 3, and with 5 made last 5, 7, 3. If that window is
        // gone, the order stays descending.
        std::sort(ids.begin(), ids.end(), std::greater<>());
        if (const auto made = madeLast_.find(name); made != madeLast_.end()) {
          if (const auto at = std::find(ids.begin(), ids.end(), made->second); at != ids.end()) {
            std::rotate(ids.begin(), at, at + 1);
          }
        }
        QVariantList list;
        for (const auto id : ids) list.append(static_cast<double>(id));
        return list;
      },
      {});
}

QVariantList BrowserScripting::tabs(const QString& app, double window) {
  return guarded<QVariantList>(
      [&] {
        QVariantList list;
        for (const auto& page : pagesOf(app.toStdString(), window)) {
          // The browser counts places from 0 and the script gets them from 1, so 0 becomes 1 and 4
          // becomes 5; a page without a known place gets null.
          list.append(QVariantMap{
              {"id", QString::fromStdString(page.id)},
              {"url", QString::fromStdString(page.url)},
              {"title", QString::fromStdString(page.title)},
              {"place", page.place ? QVariant(static_cast<double>(*page.place + 1)) : QVariant::fromValue(nullptr)}});
        }
        return list;
      },
      {});
}

QVariantMap BrowserScripting::tab(const QString& app, const QString& id) {
  return guarded<QVariantMap>(
      [&] {
        const auto name = app.toStdString();
        nlohmann::json reply;
        try {
          reply = link(name).call("Target.getTargetInfo", {{"targetId", id.toStdString()}}, std::nullopt);
        } catch (const BrowserToolError&) {
          throw BrowserToolError("the tab " + id.toStdString() + " no longer exists");
        }
        const auto info = reply.find("targetInfo");
        const auto url = info == reply.end() ? std::nullopt : textIn(*info, "url");
        const auto title = info == reply.end() ? std::nullopt : textIn(*info, "title");
        // textIn gives empty text for a missing key, so a target without a title passes with an
        // empty one; only a missing or malformed targetInfo, or a value that is no text, ends
        // here.
        if (!url || !title) throw BrowserToolError(name + " described the tab " + id.toStdString() + " unreadably");
        return QVariantMap{{"url", QString::fromStdString(*url)}, {"title", QString::fromStdString(*title)}};
      },
      {});
}

int BrowserScripting::activeTabIndex(const QString& app, double window) {
  return guarded<int>(
      [&] {
        const auto name = app.toStdString();
        const auto list = pagesOf(name, window);
        // The browser tells which tab is active where it tells each tab's place.
        if (!list.empty() &&
            std::all_of(list.begin(), list.end(), [](const PageInfo& page) { return page.active.has_value(); })) {
          const auto active =
              std::find_if(list.begin(), list.end(), [](const PageInfo& page) { return *page.active; });
          return active == list.end() ? 0 : static_cast<int>(active - list.begin()) + 1;
        }
        // Each page asked costs an attach, an evaluation and a detach, so the search stops at the
        // first visible one.
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (visible(name, list[i].id)) return static_cast<int>(i) + 1;
        }
        return 0;
      },
      0);
}

void BrowserScripting::closeTab(const QString& app, const QString& id) {
  guarded<bool>(
      [&] {
        link(app.toStdString()).call("Target.closeTarget", {{"targetId", id.toStdString()}}, std::nullopt);
        return true;
      },
      false);
}

double BrowserScripting::makeWindow(const QString& app) {
  return guarded<double>(
      [&] {
        const auto name = app.toStdString();
        auto& devtools = link(name).call;
        const auto made =
            devtools("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, std::nullopt);
        const auto target = textIn(made, "targetId");
        if (!target || target->empty()) throw BrowserToolError(name + " named no new window");
        // The browser answers the creation with the new page's id, so its window has to be asked
        // for separately. madeLast_ changes only once both answers are usable.
        const auto id = windowIn(devtools("Browser.getWindowForTarget", {{"targetId", *target}}, std::nullopt));
        if (!id) throw BrowserToolError(name + " named no new window");
        madeLast_[name] = *id;
        return static_cast<double>(*id);
      },
      0);
}

void BrowserScripting::makeTab(const QString& app, double window, const QString& url) {
  guarded<bool>(
      [&] {
        // Checked before the browser is reached: 3.5 or NaN from a script names no window and
        // raises an error without any command being sent.
        const auto id = windowNumber(window);
        if (!id) throw BrowserToolError("there is no window " + QString::number(window).toStdString());
        link(app.toStdString()).call("Target.createTarget", {{"url", url.toStdString()}, {"windowId", *id}},
                                std::nullopt);
        return true;
      },
      false);
}

void BrowserScripting::setURL(const QString& app, const QString& id, const QString& url) {
  guarded<bool>(
      [&] {
        const auto name = app.toStdString();
        auto& devtools = link(name).call;
        const auto session = textIn(
            devtools("Target.attachToTarget", {{"targetId", id.toStdString()}, {"flatten", true}}, std::nullopt),
            "sessionId");
        if (!session || session->empty()) {
          throw BrowserToolError(name + " gave no way into the tab " + id.toStdString());
        }
        // Navigation is a command to the page itself and needs the session from the attach,
        // whereas closing a tab takes just its target id.
        devtools("Page.navigate", {{"url", url.toStdString()}}, *session);
        devtools("Target.detachFromTarget", {{"sessionId", *session}}, std::nullopt);
        return true;
      },
      false);
}

}  // namespace ostrel
