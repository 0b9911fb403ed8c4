/*
 * Answers the questions asked of a finished diagnosis and carries it, its inventory and its
 * process groups to and from JSON. Findings and items are linked by id alone: a finding whose
 * `item` names a known id belongs to that item, the others stand by themselves. The problem
 * counts, `findingsFor` and `general` all rest on that link and compute their answer anew on each
 * call. Reading is strict: required keys must be present, and numbers pass through `reportInteger`
 * or `number`.
 */
#include "AgentDoctor/Report/DoctorReport.h"

#include "AgentCore/Text/JsonNumber.h"
#include "AgentDoctor/Report/JsonFields.h"
#include "OstrelL10n/L10n.h"

#include <set>

namespace ostrel {
namespace {

// Throws when the key is missing or when JsonNumber::exact gives no value for T, so a count is
// never stored from a number it turned down.
template <std::integral T>
T reportInteger(const nlohmann::json& json, const char* key) {
  if (auto value = JsonNumber::exact<T>(json.at(key))) return *value;
  throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is not a valid number",
                                             &json);
}

// Whole numbers are accepted too: 3 reads as 3.0. A value of another type throws with the key in
// the message.
double number(const nlohmann::json& json, const char* key) {
  const auto& value = json.at(key);
  if (!value.is_number())
    throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a number", &json);
  return value.get<double>();
}

// An absent severity equals neither value, so an item without one is no problem.
bool isProblem(const std::optional<Severity>& severity) {
  return severity == Severity::error || severity == Severity::warning;
}

// Ids go into a set so that an item counts once however many findings name it. Item A with a
// warning, item B without severity, an error on A, a warning on B, an info on B and an error
// without item give the ids A and B plus one loose finding: 3.
int64_t problems(const std::vector<const AgentItem*>& items, const std::vector<const Finding*>& findings) {
  std::set<std::string> known;
  std::set<std::string> problemIds;
  for (const AgentItem* item : items) {
    known.insert(item->id);
    if (isProblem(item->severity)) problemIds.insert(item->id);
  }
  int64_t loose = 0;
  for (const Finding* finding : findings) {
    if (finding->severity == Severity::info) continue;
    if (finding->item && known.contains(*finding->item)) {
      // Brings in items whose own severity is absent or info; for an id already in the set nothing
      // changes.
      problemIds.insert(*finding->item);
    } else {
      ++loose;
    }
  }
  return static_cast<int64_t>(problemIds.size()) + loose;
}

}  // namespace

bool DoctorReport::hasResults() const {
  return !items.empty() || !findings.empty() || !processes.empty();
}

// Counts findings only; the severities of items play no part, so the sum of errors and warnings
// can differ from `problemCount`.
int64_t DoctorReport::count(Severity severity) const {
  return std::count_if(findings.begin(), findings.end(),
                       [&](const Finding& f) { return f.severity == severity; });
}

int64_t DoctorReport::problemCount() const {
  // The pointers lead into the report's own vectors and are used only during this call.
  std::vector<const AgentItem*> allItems;
  for (const auto& item : items) allItems.push_back(&item);
  std::vector<const Finding*> allFindings;
  for (const auto& finding : findings) allFindings.push_back(&finding);
  return problems(allItems, allFindings);
}

// Items and findings are each picked by their own area, so a finding whose item lies in another
// area counts here by itself.
int64_t DoctorReport::problemCount(Area area) const {
  std::vector<const AgentItem*> areaItems;
  for (const auto& item : items) {
    if (item.area == area) areaItems.push_back(&item);
  }
  std::vector<const Finding*> areaFindings;
  for (const auto& finding : findings) {
    if (finding.area == area) areaFindings.push_back(&finding);
  }
  return problems(areaItems, areaFindings);
}

// Relies on ids being unique within the report. The copies keep the order of `findings`; without a
// match the result is empty.
std::vector<Finding> DoctorReport::findingsFor(const AgentItem& item) const {
  std::vector<Finding> result;
  for (const auto& finding : findings) {
    if (finding.item && *finding.item == item.id) result.push_back(finding);
  }
  return result;
}

std::vector<Finding> DoctorReport::general(Area area) const {
  // Ids of all areas are gathered, not just the asked one, so a finding tied to an item elsewhere
  // is not taken for a general one.
  std::set<std::string> known;
  for (const auto& item : items) known.insert(item.id);
  std::vector<Finding> result;
  for (const auto& finding : findings) {
    if (finding.area == area && (!finding.item || !known.contains(*finding.item))) result.push_back(finding);
  }
  return result;
}

std::string DoctorReport::headline() const {
  // Asked first, since a stopped run may have no results and would otherwise read as one that
  // found nothing. Absent and false both go on.
  if (cancelled == true) return tr("check stopped");
  if (!hasResults()) return tr("no agent items found");
  const int64_t errors = count(Severity::error);
  const int64_t warnings = count(Severity::warning);
  // A report with nothing but info findings ends here, and from here on `parts` gets at least one
  // entry, which makes `parts[0]` below valid.
  if (errors + warnings == 0) return tr("no problems found");
  std::vector<std::string> parts;
  if (errors > 0) parts.push_back(trCount(errors, "%1$@ error", "%1$@ errors"));
  if (warnings > 0) parts.push_back(trCount(warnings, "%1$@ warning", "%1$@ warnings"));
  std::string line = parts[0];
  if (parts.size() > 1) line += tr(", ") + parts[1];
  return line;
}

void to_json(nlohmann::json& json, const Inventory& inventory) {
  json = {{"agents", inventory.agents},         {"hooks", inventory.hooks},
          {"mcpServers", inventory.mcpServers}, {"plugins", inventory.plugins},
          {"skills", inventory.skills},         {"launchAgents", inventory.launchAgents}};
}

void from_json(const nlohmann::json& json, Inventory& inventory) {
  inventory.agents = json.at("agents").get<std::vector<std::string>>();
  inventory.hooks = reportInteger<int64_t>(json, "hooks");
  inventory.mcpServers = reportInteger<int64_t>(json, "mcpServers");
  inventory.plugins = reportInteger<int64_t>(json, "plugins");
  inventory.skills = reportInteger<int64_t>(json, "skills");
  inventory.launchAgents = reportInteger<int64_t>(json, "launchAgents");
}

void to_json(nlohmann::json& json, const ProcessGroup& group) {
  json = {{"name", group.name}, {"count", group.count}, {"detached", group.detached},
          {"cpu", group.cpu},   {"rssMB", group.rssMB}, {"oldest", group.oldest}};
}

void from_json(const nlohmann::json& json, ProcessGroup& group) {
  group.name = json.at("name").get<std::string>();
  group.count = reportInteger<int64_t>(json, "count");
  group.detached = reportInteger<int64_t>(json, "detached");
  group.cpu = number(json, "cpu");
  group.rssMB = number(json, "rssMB");
  group.oldest = number(json, "oldest");
}

void to_json(nlohmann::json& json, const DoctorReport& report) {
  json = {{"generated", secondsSince1970(report.generated)},
          {"inventory", report.inventory},
          {"findings", report.findings},
          {"items", report.items},
          {"processes", report.processes},
          {"sessions", report.sessions}};
  JsonFields::putOptional(json, "language", report.language);
  JsonFields::putOptional(json, "cancelled", report.cancelled);
}

// Fields are filled one after another, so when a later key throws, the earlier ones already hold
// new values.
void from_json(const nlohmann::json& json, DoctorReport& report) {
  report.generated = dateFromSeconds(number(json, "generated"));
  report.inventory = json.at("inventory").get<Inventory>();
  report.findings = json.at("findings").get<std::vector<Finding>>();
  report.items = json.at("items").get<std::vector<AgentItem>>();
  report.processes = json.at("processes").get<std::vector<ProcessGroup>>();
  report.sessions = reportInteger<int64_t>(json, "sessions");
  report.language = JsonFields::optional<std::string>(json, "language");
  report.cancelled = JsonFields::optional<bool>(json, "cancelled");
}

}  // namespace ostrel
