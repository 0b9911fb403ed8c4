#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Text/JsonText.h"

#include <sys/stat.h>

namespace ostrel {

void ConfigChecks::add(Finding finding) {
  if (!finding.item) finding.item = currentItem;
  findings.push_back(std::move(finding));
}

std::string ConfigChecks::registerItem(const std::string& key, Area area, const std::string& agent,
                                       const std::string& name, const std::string& detail,
                                       const std::optional<std::string>& source, bool enabled) {
  const std::string id = Redact::identifier(key);
  const bool known =
      std::any_of(items.begin(), items.end(), [&](const AgentItem& item) { return item.id == id; });
  if (!known) {
    AgentItem item{id, area, Redact::text(agent), Redact::text(name),
                   Graphemes::prefix(Redact::text(detail), 200)};
    if (source) item.source = Redact::text(*source);
    item.enabled = enabled;
    items.push_back(std::move(item));
  }
  currentItem = id;
  return id;
}

void ConfigChecks::offer(const std::optional<std::string>& itemId, ActionKind kind, const std::string& title,
                         const std::string& summary, std::vector<Step> steps, bool destructive, bool bulk) {
  if (!itemId) return;
  const auto item =
      std::find_if(items.begin(), items.end(), [&](const AgentItem& each) { return each.id == *itemId; });
  if (item == items.end()) return;
  Action action{*itemId + "|" + std::string(rawValue(kind)) + "|" + std::to_string(item->actions.size()),
                kind,
                Redact::text(title),
                Redact::text(summary),
                std::move(steps),
                destructive,
                bulk};
  item->actions.push_back(std::move(action));
}

std::string ConfigChecks::display(const std::string& path) const {
  return Strings::display(path, env.home);
}

bool ConfigChecks::exists(const std::string& path) const {
  if (env.cancelled()) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

ConfigChecks::FileRead ConfigChecks::read(const std::string& path, std::size_t limit) const {
  if (env.cancelled()) return {};
  auto file = FileContents::read(path, limit);
  if (env.cancelled()) return {};
  if (file.missing()) return {};
  return {std::move(file.text), FileContents::why(file.outcome, display(path))};
}

std::optional<std::string> ConfigChecks::readFile(const std::string& path) const {
  return read(path, FileContents::configLimit).text;
}

std::optional<nlohmann::json> ConfigChecks::readJSON(const std::string& path, bool arrays) const {
  return jsonOf(readFile(path), arrays);
}

std::optional<nlohmann::json> ConfigChecks::jsonOf(const std::optional<std::string>& text, bool arrays) {
  if (!text) return std::nullopt;
  auto parsed = JsonText::parse(*text);
  if (parsed.is_discarded()) return std::nullopt;
  if (parsed.is_object() || (arrays && parsed.is_array())) return parsed;
  return std::nullopt;
}

void ConfigChecks::unreadFile(Area area, const std::string& agent, const std::string& path,
                              const std::string& message) {
  const std::string name = path.substr(path.rfind('/') + 1);
  findings.push_back(
      Finding::make(Severity::warning, area, agent, name, message, std::nullopt, display(path)));
}

}  // namespace ostrel
