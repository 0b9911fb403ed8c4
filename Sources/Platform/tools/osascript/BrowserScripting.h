#pragma once

#include "../browser/DevToolsLink.h"

#include <QJSEngine>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The browsers' scripting dictionary as the stand-in offers it to scripts (through the object
// model of ScriptingPrelude): windows and their tabs, a tab's id, address, title and place in its
// window's tab strip, closing a tab, making a window or a tab, and going to an address, all
// answered by the browser's own DevTools connection. A window is a browser window (its DevTools
// window id); its tabs are its page targets, each named by its target id. The browser tells each
// tab's place in the strip and whether it is the active one on its "tab" targets:
//
//   {"targetId": "F18C...", "type": "tab", "url": "https://a.test/", "title": "A", ...,
//    "embedderData": {"tabActive": true, "tabPinned": false, "tabStripIndex": 0}}
//
// A tab target goes with the page of the same address and title where only one of each has them;
// copies of one page are told apart by attaching to each tab target, which then names its page
// ("Target.attachedToTarget"). A window's tabs come in the strip's order; a tab whose place the
// browser does not tell (no tab target or no strip index) comes after those, in the browser's
// listing order, with no place, and a window whose active tab it does not tell shows the page whose
// document is visible. Windows come front to back: the one this script made last, then the
// newest first.
//
// Every failure becomes a script error (QJSEngine::throwError) with a readable message. The
// browser's replies are read field by field: a page in the target list that is not of the
// expected form is skipped, and a window id counts only when it is a whole number a script's
// number holds exactly (up to 2^53), so no reply converts out of range or to another window.
class BrowserScripting : public QObject {
  Q_OBJECT

 public:
  // One DevTools command to a browser: its result object, or BrowserToolError.
  using Call = std::function<nlohmann::json(const std::string& method, const nlohmann::json& params,
                                            const std::optional<std::string>& session)>;
  // One DevTools command on a session, and the "params" of the events named `event` the browser
  // sent on that session with its answer; BrowserToolError as Call.
  using Watch = std::function<std::vector<nlohmann::json>(const std::string& method, const nlohmann::json& params,
                                                          const std::string& session, const std::string& event)>;
  struct Link {
    Call call;
    Watch watch;  // may be empty: copies of a page then have no place in the strip
  };
  // The commands of the running browser `app`; throws BrowserToolError when it cannot be reached.
  // Asked once per application and script.
  using Connect = std::function<Link(const std::string& app)>;

  // The browsers of the user with this home folder, each over its DevToolsLink.
  BrowserScripting(QJSEngine& engine, std::filesystem::path home);
  BrowserScripting(QJSEngine& engine, std::filesystem::path home, Connect connect);
  ~BrowserScripting() override;

  Q_INVOKABLE bool known(const QString& app) const;
  Q_INVOKABLE bool running(const QString& app);
  Q_INVOKABLE QVariantList windows(const QString& app);
  // [{id, url, title, place}] of the window's tabs in order; place counts from 1 in the tab strip,
  // null where the browser does not tell it.
  Q_INVOKABLE QVariantList tabs(const QString& app, double window);
  // {url, title} of one tab.
  Q_INVOKABLE QVariantMap tab(const QString& app, const QString& id);
  // Position (from 1) of the window's active tab; 0 when none is shown.
  Q_INVOKABLE int activeTabIndex(const QString& app, double window);
  Q_INVOKABLE void closeTab(const QString& app, const QString& id);
  Q_INVOKABLE double makeWindow(const QString& app);
  Q_INVOKABLE void makeTab(const QString& app, double window, const QString& url);
  Q_INVOKABLE void setURL(const QString& app, const QString& id, const QString& url);

 private:
  struct PageInfo {
    std::string id;
    std::string url;
    std::string title;
    std::int64_t window = 0;
    std::optional<std::int64_t> place;  // in the tab strip, from 0
    std::optional<bool> active;
  };
  // A tab target: where its page sits in the strip, and whether it is its window's active tab.
  struct TabInfo {
    std::string id;
    std::string url;
    std::string title;
    std::optional<std::int64_t> place;
    std::optional<bool> active;
  };

  Link& link(const std::string& app);
  // The targets of the browser: pages and tabs.
  void list(const std::string& app, std::vector<PageInfo>& pages, std::vector<TabInfo>& tabs);
  // Pairs pages with their tab targets (tabOf_).
  void pair(const std::string& app, const std::vector<PageInfo>& pages, const std::vector<TabInfo>& tabs);
  // The page target a tab target holds, asked of the browser.
  std::optional<std::string> pageOfTab(const std::string& app, const std::string& tab);
  std::vector<PageInfo> pages(const std::string& app);
  std::vector<PageInfo> pagesOf(const std::string& app, double window);
  bool visible(const std::string& app, const std::string& id);
  // Runs `work`, turning a failure into a script error; `fallback` is returned then.
  template <class T>
  T guarded(const std::function<T()>& work, T fallback);

  QJSEngine& engine_;
  std::filesystem::path home_;
  Connect connect_;
  std::map<std::string, Link> links_;
  std::map<std::string, std::int64_t> madeLast_;                 // per application, the window made last
  std::map<std::string, std::optional<std::int64_t>> windowOf_;  // target id -> its window, if any
  std::map<std::string, std::string> tabOf_;                     // page target id -> its tab target id
};

}  // namespace ostrel
