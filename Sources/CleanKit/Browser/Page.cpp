/*
 * Maps a Page to a JSON object and back. Growth and Leak bring their own conversions, which the
 * assignments and get calls here pick up.
 */
#include "CleanKit/Browser/Page.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

void to_json(nlohmann::json& json, const Page& page) {
  json = nlohmann::json{{"id", page.id},         {"url", page.url},     {"title", page.title},
                        {"heapMB", page.heapMB}, {"nodes", page.nodes}, {"listeners", page.listeners}};
  if (page.growth) json["growth"] = *page.growth;
  // leak and advice are tested separately, so their pairing rests on whoever fills the Page.
  if (page.leak) json["leak"] = *page.leak;
  if (page.advice) json["advice"] = *page.advice;
}

void from_json(const nlohmann::json& json, Page& page) {
  using namespace JsonRead;
  // Without this reset, a page read into a used object could keep the growth, leak or advice of
  // the previous one.
  page = Page{};
  page.id = string(required(json, "id"), "id");
  page.url = string(required(json, "url"), "url");
  page.title = string(required(json, "title"), "title");
  page.heapMB = number(required(json, "heapMB"), "heapMB");
  page.nodes = int64(required(json, "nodes"), "nodes");
  page.listeners = int64(required(json, "listeners"), "listeners");
  if (const auto* value = optional(json, "growth")) page.growth = value->get<Growth>();
  if (const auto* value = optional(json, "leak")) page.leak = value->get<Leak>();
  if (const auto* value = optional(json, "advice")) page.advice = string(*value, "advice");
}

}  // namespace ostrel::ChromeInspector
