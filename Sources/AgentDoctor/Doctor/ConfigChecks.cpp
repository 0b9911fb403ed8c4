/*
 * Gathers the findings, items and actions of a diagnosis and reads the files its checks judge.
 * Registering an item makes it current; findings added without an item then take its id, while
 * actions are attached by id. File reads ask for presence first, so a path on a share that is not
 * answered is not opened. The const access methods still write two unlocked mutable maps, one of
 * text digests and one of the area where each share was first met.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Text/Utf8.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/Volumes/MountTable.h"

#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// A finding that already names an item keeps it. While no item is current, the finding stays
// untied.
void ConfigChecks::add(Finding finding) {
  if (!finding.item) finding.item = currentItem;
  findings.push_back(std::move(finding));
}

// The first registration wins: a second call with the same key changes none of the stored fields,
// `enabled` included, and only makes the item current again.
std::string ConfigChecks::registerItem(const std::string& key, Area area, const std::string& agent,
                                       const std::string& name, const std::string& detail,
                                       const std::optional<std::string>& source, bool enabled) {
  // Items are compared by this id, not by the key, so keys that give the same id share one item.
  const std::string id = Redact::identifier(key);
  const bool known =
      std::any_of(items.begin(), items.end(), [&](const AgentItem& item) { return item.id == id; });
  if (!known) {
    // The detail is masked before it is cut; cutting first could leave part of a secret that the
    // mask no longer recognises.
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
  // The count of actions already on the item keeps ids apart when kinds repeat: the third action
  // of an item ends in "|2".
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

ConfigChecks::Presence ConfigChecks::presence(const std::string& path, Area area, bool followLast) const {
  if (env.cancelled()) return Presence::missing;
  const auto away = [&]() {
    const MountTable::Mount* share = env.files->away(path, followLast);
    // emplace leaves an existing entry alone, so a share keeps the area it was first met in.
    if (share != nullptr) shareAreas_.emplace(share->point, area);
    return share != nullptr;
  };
  if (away()) return Presence::away;
  if (env.files->status(path, followLast)) return Presence::there;
  // A mount that answered with an error saying it is gone is kept unasked from now on: what is
  // on it was not found missing.
  return away() ? Presence::away : Presence::missing;
}

bool ConfigChecks::exists(const std::string& path) const { return presence(path) == Presence::there; }

bool ConfigChecks::missing(const std::string& path) const { return presence(path) == Presence::missing; }

std::vector<std::pair<std::string, Area>> ConfigChecks::sharesLeftOut() const {
  std::vector<std::pair<std::string, Area>> shares;
  for (const std::string& point : env.files->leftOut()) {
    const auto found = shareAreas_.find(point);
    // A share the gate met without presence() has no recorded area and is listed under hooks.
    shares.emplace_back(point, found == shareAreas_.end() ? Area::hooks : found->second);
  }
  return shares;
}

ConfigChecks::FileRead ConfigChecks::read(const std::string& path, std::size_t limit) const {
  // Its status first, through the gate: a file on a share is not opened, and one whose mount
  // fails here keeps that mount unasked for the rest of the run. A file that is not there, or
  // cannot be looked at, is left to the read to say so.
  if (presence(path) == Presence::away) return {};
  auto file = FileContents::read(path, limit);
  // Tested again after the read, so that a stop during it is not reported as an unreadable file.
  if (env.cancelled()) return {};
  if (file.missing()) return {};
  // The digest must be taken before the text is moved out below. A later read that gives no text
  // leaves the earlier digest in place.
  if (file.text) digests_[path] = Sha256::hex(*file.text);
  return {std::move(file.text), FileContents::why(file.outcome, display(path))};
}

std::optional<std::string> ConfigChecks::asRead(const std::string& path) const {
  const auto found = digests_.find(path);
  if (found == digests_.end()) return std::nullopt;
  return found->second;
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
  // The parser marks broken text as discarded, which ends here as no value, the same as for absent
  // text.
  if (parsed.is_discarded()) return std::nullopt;
  if (parsed.is_object() || (arrays && parsed.is_array())) return parsed;
  return std::nullopt;
}

namespace {

// The text without its comments and without the commas that close a list or an object (JSONC
// written as JSON), strings left as they are.
std::string withoutComments(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i;
      // Strings are copied whole, so the slashes in "a//b" start no comment. A backslash skips the
      // next character, so an escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      result.append(text, start, i - start + 1);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The loop above stopped on the newline and the outer step passes it, so it is put back
      // here.
      result += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      // An unclosed block comment swallows the rest of the text.
      i = end == std::string::npos ? text.size() : end + 1;
      result += ' ';
    } else {
      result += c;
    }
  }
  std::string closed;
  closed.reserve(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] == '"') {
      const std::size_t start = i;
      for (++i; i < result.size() && result[i] != '"'; ++i) {
        if (result[i] == '\\') ++i;
      }
      closed.append(result, start, i - start + 1);
      continue;
    }
    if (result[i] == ',') {
      const std::size_t next = result.find_first_not_of(" \t\r\n", i + 1);
      // Only a comma directly before a closing bracket goes: `[1,,]` becomes `[1,]`, which strict
      // JSON still refuses.
      if (next != std::string::npos && (result[next] == '}' || result[next] == ']')) continue;
    }
    closed += result[i];
  }
  return closed;
}

}  // namespace

// The order matters, as each test relies on the earlier ones having ruled out their cause. The
// stripped text serves only to choose the message and is never handed on as the file's content.
std::optional<std::string> ConfigChecks::jsonProblem(const std::string& text, const std::string& shown) {
  if (jsonOf(text)) return std::nullopt;
  if (Utf8::repaired(text) != text) return tr("%1$@ is not UTF-8 text", shown);
  if (!JsonText::depthWithin(text)) return tr("%1$@ is nested too deeply to read", shown);
  // The text parses, yet jsonOf gave no object, so the top level is another kind of value, such as
  // a list or a number.
  if (!JsonText::parse(text).is_discarded()) return tr("%1$@ is not a JSON object", shown);
  if (jsonOf(withoutComments(text)))
    return tr("this check cannot read %1$@: it holds comments or trailing commas", shown);
  return tr("%1$@ is not valid JSON", shown);
}

void ConfigChecks::unreadFile(Area area, const std::string& agent, const std::string& path,
                              const std::string& message) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  // Pushed directly, since add() would tie the finding to whichever item is current.
  findings.push_back(
      Finding::make(Severity::warning, area, agent, name, message, std::nullopt, display(path)));
}

}  // namespace ostrel
