#pragma once

#include "CleanKit/Browser/Growth.h"
#include "CleanKit/Browser/Leak.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::ChromeInspector {

// One measured page; lists of pages use `id` as the row key.
struct Page {
  Page() = default;
  Page(std::string id, std::string url, std::string title, double heapMB, std::int64_t nodes,
       std::int64_t listeners, std::optional<Growth> growth = std::nullopt,
       std::optional<Leak> leak = std::nullopt, std::optional<std::string> advice = std::nullopt)
      : id(std::move(id)),
        url(std::move(url)),
        title(std::move(title)),
        heapMB(heapMB),
        nodes(nodes),
        listeners(listeners),
        growth(growth),
        leak(leak),
        advice(std::move(advice)) {}

  std::string id;  // the target's id (or the sibling tool's page handle)
  std::string url;
  std::string title;
  double heapMB = 0;  // JavaScript heap in use, MiB
  std::int64_t nodes = 0;
  std::int64_t listeners = 0;
  std::optional<Growth> growth;       // the change since the earlier measurement, when comparable
  std::optional<Leak> leak;           // when the growth looks like a leak
  std::optional<std::string> advice;  // present exactly when `leak` is

  bool operator==(const Page&) const = default;
};

// "growth", "leak" and "advice" are written only when present and may be missing.
void to_json(nlohmann::json& json, const Page& page);
void from_json(const nlohmann::json& json, Page& page);

}  // namespace ostrel::ChromeInspector
