#pragma once

#include "AgentCore/Processes/ProcessIdentity.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::ChromeInspector {

// One browser tab as the browser's scripting lists it (or as made up from a measured page, with
// window 0).
struct Tab {
  Tab() = default;
  Tab(std::int64_t window, std::int64_t index, std::string url, std::string title,
      std::optional<std::string> browserID = std::nullopt, std::optional<bool> active = std::nullopt,
      std::optional<ProcessIdentity> browserProcess = std::nullopt)
      : window(window),
        index(index),
        url(std::move(url)),
        title(std::move(title)),
        browserID(std::move(browserID)),
        active(active),
        browserProcess(std::move(browserProcess)) {}

  std::int64_t window = 0;               // the browser's own id of the window holding the tab
  std::int64_t index = 0;                // position in the window, counted from 1; 0: not told
  std::string url;                       // may be empty
  std::string title;                     // may be empty
  std::optional<std::string> browserID;  // the browser's own id of the tab
  std::optional<bool> active;            // whether it is its window's active tab; empty when not told
  std::optional<ProcessIdentity> browserProcess;  // the browser process the listing came from

  bool operator==(const Tab&) const = default;

  // The key under which a tab is selected, closed and reported: the browser process's pid ("0"
  // without one), its start time in seconds since 1970 in the shortest form that reads back the
  // same, always with a fraction ("0.0" without one), then the browser id when there is one (also
  // an empty one), else "window-<window>-index-<index>", all joined by ":" (812:100.25:157). A new
  // browser run gives its tabs new keys, so a selection never reaches a tab of another run.
  std::string selectionID() const;

  // Only a tab with a non-empty browser id, a browser process and an address can be closed:
  // closing finds it by that id after checking that process.
  bool canSelect() const;
};

// "browserID", "active" and "browserProcess" are written only when present and may be missing;
// the other four keys are required.
void to_json(nlohmann::json& json, const Tab& tab);
void from_json(const nlohmann::json& json, Tab& tab);

}  // namespace ostrel::ChromeInspector
