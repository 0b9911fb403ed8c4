// Closing chosen tabs by their browser ids.
#include "CleanKit/Browser/ChromeInspector.h"
#include "Platform/Text/JsonText.h"

#include <set>

namespace ostrel::ChromeInspector {
namespace {

std::vector<TabCloseResult> refused(const std::vector<Tab>& tabs) {
  std::vector<TabCloseResult> results;
  for (const auto& tab : tabs) results.push_back({tab.selectionID(), TabCloseResult::Status::unavailable});
  return results;
}

// Each request is handled on its own: the browser is asked anew whether it runs, the tab is found
// by its id over every window, and it is closed only when it is there exactly once with the
// address and title it was listed with, and (unless it was the active tab then) it has not become
// its window's active tab since.
std::string closeScript(const std::string& app, const std::string& requests) {
  return "const app = Application(" + jsString(app) +
         ");\n"
         "const requests = " +
         requests +
         ";\n"
         "const results = requests.map(r => {\n"
         "  try {\n"
         "    if (!app.running()) return {id:r.key, status:'missing'};\n"
         "    let hits = [];\n"
         "    for (const w of app.windows()) {\n"
         "      const tabs = w.tabs();\n"
         "      for (let i=0;i<tabs.length;i++) if (String(tabs[i].id()) === r.id) "
         "hits.push({tab:tabs[i],window:w,index:i+1});\n"
         "    }\n"
         "    if (!hits.length) return {id:r.key, status:'missing'};\n"
         "    if (hits.length !== 1) return {id:r.key, status:'unavailable'};\n"
         "    const h = hits[0];\n"
         "    if (h.tab.url() !== r.url || h.tab.title() !== r.title) return {id:r.key,status:'changed'};\n"
         "    if (r.protectActive && h.window.activeTabIndex() === h.index) return "
         "{id:r.key,status:'becameActive'};\n"
         "    h.tab.close();\n"
         "    return {id:r.key,status:'closed'};\n"
         "  } catch(e) { return {id:r.key,status:'failed'}; }\n"
         "});\n"
         "JSON.stringify(results);";
}

}  // namespace

std::vector<TabCloseResult> closeTabs(const std::vector<Tab>& tabs, const std::string& app,
                                      const IdentityLookup& identity, const ScriptRunner& execute) {
  if (tabs.empty()) return {};
  const ScriptRunner run = execute ? execute : [](const std::string& script) { return osascript(script); };

  std::set<std::string> keys;
  for (const auto& tab : tabs) {
    if (!tab.canSelect() || !keys.insert(tab.selectionID()).second) return refused(tabs);
    if (tab.browserProcess != tabs.front().browserProcess) return refused(tabs);
  }
  const auto& listedBy = tabs.front().browserProcess;
  if (identity(app) != listedBy) return refused(tabs);

  nlohmann::json requests = nlohmann::json::array();
  for (const auto& tab : tabs) {
    requests.push_back({{"key", tab.selectionID()},
                        {"id", *tab.browserID},
                        {"url", tab.url},
                        {"title", tab.title},
                        {"protectActive", tab.active != true}});
  }
  std::string requestText;
  try {
    requestText = requests.dump();
  } catch (const nlohmann::json::exception&) {
    return refused(tabs);
  }
  const std::string script = closeScript(app, requestText);

  // A browser that quit or restarted since the first check is caught here, just before the run.
  if (identity(app) != listedBy) return refused(tabs);
  const auto output = run(script);
  if (!output) return refused(tabs);

  std::vector<TabCloseResult> results;
  try {
    results = JsonText::parseOrThrow(*output).get<std::vector<TabCloseResult>>();
  } catch (const std::exception&) {
    return refused(tabs);
  }
  std::set<std::string> answered;
  for (const auto& result : results) answered.insert(result.id);
  if (results.size() != tabs.size() || answered != keys) return refused(tabs);
  return results;
}

}  // namespace ostrel::ChromeInspector
