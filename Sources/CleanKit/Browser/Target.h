#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>

namespace ostrel::ChromeInspector {

// One DevTools target (a page, a worker or a service worker) with what measuring it found.
// Sampling makes it from the browser's target list; measuring fills the metrics, `error` and
// `ghost`.
struct Target {
  Target() = default;
  Target(std::string targetId, std::string type, std::string url, std::string title,
         std::optional<bool> attached = std::nullopt, std::optional<double> heap = std::nullopt,
         std::optional<double> nodes = std::nullopt, std::optional<double> listeners = std::nullopt,
         std::optional<double> documents = std::nullopt, std::optional<std::string> error = std::nullopt,
         std::optional<bool> ghost = std::nullopt, std::optional<double> navigationStart = std::nullopt)
      : targetId(std::move(targetId)),
        type(std::move(type)),
        url(std::move(url)),
        title(std::move(title)),
        attached(attached),
        heap(heap),
        nodes(nodes),
        listeners(listeners),
        documents(documents),
        error(std::move(error)),
        ghost(ghost),
        navigationStart(navigationStart) {}

  std::string targetId;
  std::string type;                 // "page", "worker" or "service_worker"
  std::string url;                  // empty when the browser gave none
  std::string title;                // empty when the browser gave none
  std::optional<bool> attached;     // a DevTools client was already attached when it was listed
  std::optional<double> heap;       // JavaScript heap in use, bytes
  std::optional<double> nodes;      // document nodes
  std::optional<double> listeners;  // JavaScript event listeners
  std::optional<double> documents;
  std::optional<std::string> error;  // why it could not be measured ("attach refused")
  // Only for a page with an empty address: true when it could not be attached or did not answer
  // a trivial evaluation, false when it answered.
  std::optional<bool> ghost;
  std::optional<double> navigationStart;  // only ever compared for equality

  bool operator==(const Target&) const = default;
};

// The metrics are keyed by the browser's own metric names: "JSHeapUsedSize", "Nodes",
// "JSEventListeners", "Documents", "NavigationStart". "targetId", "type", "url" and "title" are
// required; every other key is written only when present and read as absent when missing or null.
void to_json(nlohmann::json& json, const Target& target);
void from_json(const nlohmann::json& json, Target& target);

}  // namespace ostrel::ChromeInspector
