#include "BrowserScripting.h"

#include "Platform/Browser/BrowserInstall.h"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

// Scripts hold window ids as JavaScript numbers, which are exact up to 2^53.
constexpr double largestWindow = 9007199254740992.0;

std::optional<std::int64_t> windowNumber(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > largestWindow) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// A window id as the browser gave it; none for anything but such a whole number.
std::optional<std::int64_t> windowNumber(const nlohmann::json& value) {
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

BrowserScripting::Connect devToolsLinks(const std::filesystem::path& home) {
  return [home](const std::string& app) -> BrowserScripting::Call {
    const auto pid = DevToolsLink::mainProcess(app, home);
    if (!pid) throw BrowserToolError(app + " is not running");
    auto link = std::make_shared<DevToolsLink>(app, *pid, home);
    return [link](const std::string& method, const nlohmann::json& params,
                  const std::optional<std::string>& session) { return link->call(method, params, session); };
  };
}

}  // namespace

BrowserScripting::BrowserScripting(QJSEngine& engine, std::filesystem::path home)
    : BrowserScripting(engine, home, devToolsLinks(home)) {}

BrowserScripting::BrowserScripting(QJSEngine& engine, std::filesystem::path home, Connect connect)
    : engine_(engine), home_(std::move(home)), connect_(std::move(connect)) {}

BrowserScripting::~BrowserScripting() = default;

template <class T>
T BrowserScripting::guarded(const std::function<T()>& work, T fallback) {
  try {
    return work();
  } catch (const std::exception& error) {
    engine_.throwError(QString::fromStdString(error.what()));
    return fallback;
  }
}

BrowserScripting::Call& BrowserScripting::link(const std::string& app) {
  auto& slot = links_[app];
  if (!slot) slot = connect_(app);
  return slot;
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pages(const std::string& app) {
  auto& devtools = link(app);
  const auto listing = devtools("Target.getTargets", nlohmann::json::object(), std::nullopt);
  std::vector<PageInfo> pages;
  const auto targets = listing.find("targetInfos");
  if (targets == listing.end() || !targets->is_array()) return pages;
  for (const auto& target : *targets) {
    if (textIn(target, "type") != "page") continue;
    const auto id = textIn(target, "targetId");
    const auto url = textIn(target, "url");
    const auto title = textIn(target, "title");
    if (!id || id->empty() || !url || !title) continue;  // a page of another form is no tab
    // A tab stays in its window while a script runs, so each is asked once.
    auto known = windowOf_.find(*id);
    if (known == windowOf_.end()) {
      std::optional<std::int64_t> window;
      try {
        window = windowIn(devtools("Browser.getWindowForTarget", {{"targetId", *id}}, std::nullopt));
      } catch (const BrowserToolError&) {
        // A page in no window (driven by an automation tool) is no tab.
      }
      known = windowOf_.emplace(*id, window).first;
    }
    if (known->second) pages.push_back({*id, *url, *title, *known->second});
  }
  return pages;
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pagesOf(const std::string& app, double window) {
  auto all = pages(app);
  // Every id kept is exact as a double, so a script's number matches only its own window.
  std::erase_if(all, [&](const PageInfo& page) { return static_cast<double>(page.window) != window; });
  return all;
}

bool BrowserScripting::visible(const std::string& app, const std::string& id) {
  auto& devtools = link(app);
  const auto session =
      textIn(devtools("Target.attachToTarget", {{"targetId", id}, {"flatten", true}}, std::nullopt), "sessionId");
  if (!session || session->empty()) return false;  // a page that cannot be attached to is not shown
  bool shown = false;
  try {
    const auto answer = devtools(
        "Runtime.evaluate", {{"expression", "document.visibilityState"}, {"returnByValue", true}}, *session);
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
          list.append(QVariantMap{{"id", QString::fromStdString(page.id)},
                                  {"url", QString::fromStdString(page.url)},
                                  {"title", QString::fromStdString(page.title)}});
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
          reply = link(name)("Target.getTargetInfo", {{"targetId", id.toStdString()}}, std::nullopt);
        } catch (const BrowserToolError&) {
          throw BrowserToolError("the tab " + id.toStdString() + " no longer exists");
        }
        const auto info = reply.find("targetInfo");
        const auto url = info == reply.end() ? std::nullopt : textIn(*info, "url");
        const auto title = info == reply.end() ? std::nullopt : textIn(*info, "title");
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
        link(app.toStdString())("Target.closeTarget", {{"targetId", id.toStdString()}}, std::nullopt);
        return true;
      },
      false);
}

double BrowserScripting::makeWindow(const QString& app) {
  return guarded<double>(
      [&] {
        const auto name = app.toStdString();
        auto& devtools = link(name);
        const auto made =
            devtools("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, std::nullopt);
        const auto target = textIn(made, "targetId");
        if (!target || target->empty()) throw BrowserToolError(name + " named no new window");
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
        const auto id = windowNumber(window);
        if (!id) throw BrowserToolError("there is no window " + QString::number(window).toStdString());
        link(app.toStdString())("Target.createTarget", {{"url", url.toStdString()}, {"windowId", *id}},
                                std::nullopt);
        return true;
      },
      false);
}

void BrowserScripting::setURL(const QString& app, const QString& id, const QString& url) {
  guarded<bool>(
      [&] {
        const auto name = app.toStdString();
        auto& devtools = link(name);
        const auto session = textIn(
            devtools("Target.attachToTarget", {{"targetId", id.toStdString()}, {"flatten", true}}, std::nullopt),
            "sessionId");
        if (!session || session->empty()) {
          throw BrowserToolError(name + " gave no way into the tab " + id.toStdString());
        }
        devtools("Page.navigate", {{"url", url.toStdString()}}, *session);
        devtools("Target.detachFromTarget", {{"sessionId", *session}}, std::nullopt);
        return true;
      },
      false);
}

}  // namespace ostrel
