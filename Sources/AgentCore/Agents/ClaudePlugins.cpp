/*
 * Reads the plugin registry file into a sorted list of installed copies. The path goes through a
 * size-limited read and a JSON parse, and each id's value is then flattened into entries that
 * become one record apiece. Every early return hands back an empty list together with the outcome
 * of the read.
 */
#include "AgentCore/Agents/ClaudePlugins.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Files/PathForm.h"
#include "Platform/Text/JsonText.h"

namespace ostrel::ClaudePlugins {
namespace {

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The pointers refer into `value`, so the parsed document must outlive them.
std::vector<const nlohmann::json*> entriesOf(const nlohmann::json& value) {
  std::vector<const nlohmann::json*> entries;
  if (value.is_array()) {
    for (const auto& element : value) {
      // One element that is no object drops the whole array, including the entries already
      // gathered.
      if (!element.is_object()) return {};
      entries.push_back(&element);
    }
  } else if (value.is_object()) {
    entries.push_back(&value);
  }
  return entries;
}

}  // namespace

Registry registry(const AgentHome& home) {
  Registry read;
  const auto file = FileContents::read(registryFile(home), FileContents::configLimit);
  read.outcome = file.outcome;
  if (!file.text) return read;
  std::vector<InstalledPlugin>& plugins = read.plugins;
  const auto registry = JsonText::parse(*file.text);
  // The outcome describes the file read alone: malformed JSON leaves it as it was, with no
  // plugins.
  if (registry.is_discarded() || !registry.is_object()) return read;
  const auto list = registry.find("plugins");
  if (list == registry.end() || !list->is_object()) return read;
  for (const auto& [id, value] : list->items()) {
    for (const auto* entry : entriesOf(value)) {
      const auto installPath = text(*entry, "installPath");
      if (!installPath) continue;
      plugins.push_back(InstalledPlugin{id, PathForm::standardized(*installPath),
                                        text(*entry, "scope").value_or("user"), text(*entry, "projectPath"),
                                        text(*entry, "version")});
    }
  }
  // Copies that tie on id and install path, such as one folder listed for two projects, keep their
  // registry order.
  std::stable_sort(plugins.begin(), plugins.end(), [](const InstalledPlugin& a, const InstalledPlugin& b) {
    return a.id != b.id ? a.id < b.id : a.installPath < b.installPath;
  });
  return read;
}

std::string registryFile(const AgentHome& home) {
  return home.claudePlugins() + "/installed_plugins.json";
}

std::vector<InstalledPlugin> installed(const AgentHome& home) {
  return registry(home).plugins;
}

}  // namespace ostrel::ClaudePlugins
