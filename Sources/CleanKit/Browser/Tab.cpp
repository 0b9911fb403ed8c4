/*
 * Builds the text key that identifies a tab, decides whether the tab can be selected, and converts
 * tabs to and from JSON. The key is made anew from the fields at each call and is not stored.
 */
#include "CleanKit/Browser/Tab.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <string>

namespace ostrel::ChromeInspector {
namespace {

// The shortest decimal text that reads back to `value`, with at least one digit after the point
// (100.25, 0.0, 1765550000.0). Values far out of range keep the exponent form ("1e+300").
std::string shortestWithFraction(double value) {
  // The shortest form of a double needs at most 24 characters, so 64 leave room and the call's
  // error code needs no check.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // The "n" catches "inf" and "nan", which get no fraction; 100 becomes "100.0", while 100.25
  // already has its point.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string Tab::selectionID() const {
  const std::string pid = browserProcess ? std::to_string(browserProcess->pid) : "0";
  const std::string started =
      browserProcess ? shortestWithFraction(secondsSince1970(browserProcess->started)) : "0.0";
  // Without a process or browser id, window 3 and index 2 give "0:0.0:window-3-index-2".
  const std::string tab =
      browserID ? *browserID : "window-" + std::to_string(window) + "-index-" + std::to_string(index);
  return pid + ":" + started + ":" + tab;
}

bool Tab::canSelect() const {
  return browserID && !browserID->empty() && browserProcess && !url.empty();
}

void to_json(nlohmann::json& json, const Tab& tab) {
  json = nlohmann::json{{"window", tab.window}, {"index", tab.index}, {"url", tab.url}, {"title", tab.title}};
  if (tab.browserID) json["browserID"] = *tab.browserID;
  if (tab.active) json["active"] = *tab.active;
  if (tab.browserProcess) json["browserProcess"] = *tab.browserProcess;
}

void from_json(const nlohmann::json& json, Tab& tab) {
  using namespace JsonRead;
  // Clears what a reused tab held, since a missing optional key assigns nothing below.
  tab = Tab{};
  tab.window = int64(required(json, "window"), "window");
  tab.index = int64(required(json, "index"), "index");
  tab.url = string(required(json, "url"), "url");
  tab.title = string(required(json, "title"), "title");
  if (const auto* value = optional(json, "browserID")) tab.browserID = string(*value, "browserID");
  if (const auto* value = optional(json, "active")) tab.active = boolean(*value, "active");
  if (const auto* value = optional(json, "browserProcess"))
    tab.browserProcess = value->get<ProcessIdentity>();
}

}  // namespace ostrel::ChromeInspector
