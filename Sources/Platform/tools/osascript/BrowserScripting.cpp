#include "BrowserScripting.h"

#include "Platform/Browser/BrowserInstall.h"

#include <algorithm>

namespace ostrel {

BrowserScripting::BrowserScripting(QJSEngine& engine, std::filesystem::path home)
    : engine_(engine), home_(std::move(home)) {}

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

DevToolsLink& BrowserScripting::link(const std::string& app) {
  auto& slot = links_[app];
  if (!slot) {
    const auto pid = DevToolsLink::mainProcess(app, home_);
    if (!pid) throw BrowserToolError(app + " is not running");
    slot = std::make_unique<DevToolsLink>(app, *pid, home_);
  }
  return *slot;
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pages(const std::string& app) {
  auto& devtools = link(app);
  const auto listing = devtools.call("Target.getTargets");
  std::vector<PageInfo> pages;
  for (const auto& target : listing.value("targetInfos", nlohmann::json::array())) {
    if (!target.is_object() || target.value("type", "") != "page") continue;
    const std::string id = target.value("targetId", "");
    // A tab stays in its window while a script runs, so each is asked once.
    auto known = windowOf_.find(id);
    if (known == windowOf_.end()) {
      std::optional<std::int64_t> window;
      try {
        window = devtools.call("Browser.getWindowForTarget", {{"targetId", id}}).value("windowId", 0);
      } catch (const BrowserToolError&) {
        // A page in no window (driven by an automation tool) is no tab.
      }
      known = windowOf_.emplace(id, window).first;
    }
    if (known->second)
      pages.push_back({id, target.value("url", ""), target.value("title", ""), *known->second});
  }
  return pages;
}

std::vector<BrowserScripting::PageInfo> BrowserScripting::pagesOf(const std::string& app,
                                                                  std::int64_t window) {
  auto all = pages(app);
  std::erase_if(all, [&](const PageInfo& page) { return page.window != window; });
  return all;
}

bool BrowserScripting::visible(DevToolsLink& devtools, const std::string& id) {
  const auto attached = devtools.call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}});
  const std::string session = attached.value("sessionId", "");
  bool shown = false;
  try {
    const auto answer = devtools.call(
        "Runtime.evaluate", {{"expression", "document.visibilityState"}, {"returnByValue", true}}, session);
    shown = answer.value("result", nlohmann::json::object()).value("value", "") == "visible";
  } catch (const BrowserToolError&) {
    shown = false;  // a page that does not answer is not the one being shown
  }
  devtools.call("Target.detachFromTarget", {{"sessionId", session}});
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
        for (const auto& page : pagesOf(app.toStdString(), static_cast<std::int64_t>(window))) {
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
        nlohmann::json info;
        try {
          info = link(app.toStdString())
                     .call("Target.getTargetInfo", {{"targetId", id.toStdString()}})
                     .value("targetInfo", nlohmann::json::object());
        } catch (const BrowserToolError&) {
          throw BrowserToolError("the tab " + id.toStdString() + " no longer exists");
        }
        return QVariantMap{{"url", QString::fromStdString(info.value("url", ""))},
                           {"title", QString::fromStdString(info.value("title", ""))}};
      },
      {});
}

int BrowserScripting::activeTabIndex(const QString& app, double window) {
  return guarded<int>(
      [&] {
        const auto name = app.toStdString();
        const auto list = pagesOf(name, static_cast<std::int64_t>(window));
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (visible(link(name), list[i].id)) return static_cast<int>(i) + 1;
        }
        return 0;
      },
      0);
}

void BrowserScripting::closeTab(const QString& app, const QString& id) {
  guarded<bool>(
      [&] {
        link(app.toStdString()).call("Target.closeTarget", {{"targetId", id.toStdString()}});
        return true;
      },
      false);
}

double BrowserScripting::makeWindow(const QString& app) {
  return guarded<double>(
      [&] {
        const auto name = app.toStdString();
        auto& devtools = link(name);
        const auto made = devtools.call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}});
        const auto window =
            devtools.call("Browser.getWindowForTarget", {{"targetId", made.value("targetId", "")}});
        const std::int64_t id = window.value("windowId", 0);
        madeLast_[name] = id;
        return static_cast<double>(id);
      },
      0);
}

void BrowserScripting::makeTab(const QString& app, double window, const QString& url) {
  guarded<bool>(
      [&] {
        link(app.toStdString())
            .call("Target.createTarget",
                  {{"url", url.toStdString()}, {"windowId", static_cast<std::int64_t>(window)}});
        return true;
      },
      false);
}

void BrowserScripting::setURL(const QString& app, const QString& id, const QString& url) {
  guarded<bool>(
      [&] {
        auto& devtools = link(app.toStdString());
        const auto attached =
            devtools.call("Target.attachToTarget", {{"targetId", id.toStdString()}, {"flatten", true}});
        const std::string session = attached.value("sessionId", "");
        devtools.call("Page.navigate", {{"url", url.toStdString()}}, session);
        devtools.call("Target.detachFromTarget", {{"sessionId", session}});
        return true;
      },
      false);
}

}  // namespace ostrel
