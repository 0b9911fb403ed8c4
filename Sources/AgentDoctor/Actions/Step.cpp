/*
 * Turns a repair step into a line to show and into JSON, and reads that JSON back. Showing and
 * writing both visit the step's variant, so the overload of line() or payload() follows from the
 * type it holds. In JSON a step is an object whose one known key names the case and whose value is
 * the body; decode() picks the type from that key and must read what payload() wrote.
 */
#include "AgentDoctor/Actions/Step.h"

#include "AgentCore/Text/JsonNumber.h"
#include "AgentDoctor/DoctorError.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

#include <array>

namespace ostrel {
namespace {

// Indexed by the variant's index() in to_json, so the order here must be that of the alternatives
// in Step::value; from_json looks for the same names.
constexpr std::array<const char*, 9> caseNames = {
    "run",     "unlink",  "trash", "kill", "removeJSONKey", "removeHook", "keepAliveOnFailure",
    "bootout", "truncate"};

// A value with a space is wrapped in single quotes; nothing is escaped (the line is only shown).
std::string quoted(const std::string& value) {
  return value.find(' ') == std::string::npos ? value : "'" + value + "'";
}

// A missing key throws from at(); a value that JsonNumber::exact cannot give as T throws
// out_of_range naming the key, so no rounded or wrapped number gets into a step.
template <std::integral T>
T integer(const nlohmann::json& object, const char* key) {
  if (auto value = JsonNumber::exact<T>(object.at(key))) return *value;
  throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is not a valid number",
                                             &object);
}

// Arguments are redacted as separate values, before quoting and joining; the folder is left to the
// redaction of the whole line in display().
std::string line(const Step::Run& step) {
  std::string text = step.cwd ? "cd " + quoted(*step.cwd) + " && " : "";
  std::vector<std::string> words{quoted(Strings::lastComponent(step.tool))};
  for (const std::string& argument : Redact::arguments(step.args)) words.push_back(quoted(argument));
  return text + Strings::join(words, " ");
}
std::string line(const Step::Unlink& step) {
  return "rm " + quoted(step.path) + "   # symlink only";
}
std::string line(const Step::Trash& step) {
  return tr("move %1$@ to the Trash", quoted(step.path));
}
std::string line(const Step::Kill& step) {
  return "kill -TERM " + std::to_string(step.pid);
}
std::string line(const Step::RemoveJSONKey& step) {
  return tr("remove %1$@ from %2$@ (backed up first)", Strings::join(step.path, "."), quoted(step.file));
}
std::string line(const Step::RemoveHook& step) {
  // A matcher that is absent, empty or "*" is left out; "Bash" on event "PreToolUse" shows as
  // "PreToolUse [Bash]". The command is redacted before it is cut to 60, since a secret cut in
  // half might no longer be recognised.
  const bool matched = step.matcher && !step.matcher->empty() && *step.matcher != "*";
  return tr("remove %1$@ hook \"%2$@\" from %3$@ (backed up first)",
            matched ? step.event + " [" + *step.matcher + "]" : step.event,
            Graphemes::prefix(Redact::text(step.command), 60), Redact::text(quoted(step.file)));
}
std::string line(const Step::KeepAliveOnFailure& step) {
  return tr("set KeepAlive = { SuccessfulExit = false } in %1$@ and reload it", quoted(step.plist));
}
std::string line(const Step::Bootout& step) {
  return "launchctl bootout gui/$UID/" + step.label;
}
std::string line(const Step::Truncate& step) {
  return ": > " + quoted(step.path) + "   # " + tr("copied to the backup folder first");
}

nlohmann::json payload(const Step::Run& step) {
  nlohmann::json json{{"tool", step.tool}, {"args", step.args}};
  if (step.cwd) json["cwd"] = *step.cwd;
  return json;
}
nlohmann::json payload(const Step::Unlink& step) {
  return {{"path", step.path}};
}
nlohmann::json payload(const Step::Trash& step) {
  return {{"path", step.path}};
}
// Here "args" is a single string, not a list as in a run step, and decode() reads it as such.
nlohmann::json payload(const Step::Kill& step) {
  nlohmann::json json{{"pid", step.pid}, {"args", step.args}};
  if (step.identity) json["identity"] = *step.identity;
  return json;
}
// Without a digest the key is left out rather than written as null; decode() takes both as none.
void putAsRead(nlohmann::json& json, const std::optional<std::string>& asRead) {
  if (asRead) json["asRead"] = *asRead;
}
nlohmann::json payload(const Step::RemoveJSONKey& step) {
  nlohmann::json json{{"file", step.file}, {"path", step.path}};
  putAsRead(json, step.asRead);
  return json;
}
nlohmann::json payload(const Step::RemoveHook& step) {
  nlohmann::json json{{"file", step.file},
                      {"event", step.event},
                      {"group", step.group},
                      {"hook", step.hook},
                      {"command", step.command}};
  if (step.matcher) json["matcher"] = *step.matcher;
  putAsRead(json, step.asRead);
  return json;
}
nlohmann::json payload(const Step::KeepAliveOnFailure& step) {
  nlohmann::json json{{"plist", step.plist}, {"label", step.label}};
  putAsRead(json, step.asRead);
  return json;
}
nlohmann::json payload(const Step::Bootout& step) {
  return {{"label", step.label}};
}
nlohmann::json payload(const Step::Truncate& step) {
  return {{"path", step.path}};
}

// Required keys are read with at() and get(), which throw when a key is missing or has another
// type; further keys in the body are ignored.
Step decode(const std::string& name, const nlohmann::json& body) {
  if (!body.is_object())
    throw nlohmann::json::type_error::create(302, "step \"" + name + "\" is not an object", &body);
  const auto text = [&](const char* key) { return body.at(key).get<std::string>(); };
  if (name == "run") {
    Step::Run run{text("tool"), body.at("args").get<std::vector<std::string>>()};
    if (auto cwd = body.find("cwd"); cwd != body.end() && !cwd->is_null()) run.cwd = cwd->get<std::string>();
    return Step{run};
  }
  if (name == "unlink") return Step{Step::Unlink{text("path")}};
  if (name == "trash") return Step{Step::Trash{text("path")}};
  if (name == "kill") {
    Step::Kill kill{integer<int32_t>(body, "pid"), text("args")};
    if (auto identity = body.find("identity"); identity != body.end() && !identity->is_null()) {
      kill.identity = identity->get<ProcessIdentity>();
    }
    return Step{kill};
  }
  // Optional texts: absent or null is none.
  const auto optionalText = [&](const char* key) -> std::optional<std::string> {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) return std::nullopt;
    return found->get<std::string>();
  };
  if (name == "removeJSONKey") {
    return Step{Step::RemoveJSONKey{text("file"), body.at("path").get<std::vector<std::string>>(),
                                    optionalText("asRead")}};
  }
  if (name == "removeHook") {
    return Step{Step::RemoveHook{text("file"), text("event"), integer<int64_t>(body, "group"),
                                 integer<int64_t>(body, "hook"), text("command"), optionalText("matcher"),
                                 optionalText("asRead")}};
  }
  if (name == "keepAliveOnFailure")
    return Step{Step::KeepAliveOnFailure{text("plist"), text("label"), optionalText("asRead")}};
  if (name == "bootout") return Step{Step::Bootout{text("label")}};
  // Only "truncate" is left here, as from_json passes names from caseNames alone. A name added to
  // that table needs its own branch above, or its body is read as a Truncate.
  return Step{Step::Truncate{text("path")}};
}

}  // namespace

// This last redaction covers the parts line() puts in as they are, such as paths and labels.
std::string Step::display() const {
  return Redact::text(std::visit([](const auto& step) { return line(step); }, value));
}

// Gives, for example, {"trash": {"path": "/a/b"}}. Values are written unredacted, unlike in
// display(), so that from_json gets the same step back.
void to_json(nlohmann::json& json, const Step& step) {
  json = nlohmann::json::object();
  json[caseNames[step.value.index()]] =
      std::visit([](const auto& body) { return payload(body); }, step.value);
}

// Exactly one known key must be present: {"run": …, "trash": …} counts 2 and {"other": …} counts
// 0, and both throw, while an unknown key beside a known one is ignored. The step is assigned only
// after decode() returns, so a body that fails to decode leaves it as it was.
void from_json(const nlohmann::json& json, Step& step) {
  if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a step is not an object", &json);
  const char* found = nullptr;
  int count = 0;
  for (const char* name : caseNames) {
    if (json.contains(name)) {
      found = name;
      ++count;
    }
  }
  if (count != 1) throw DoctorError("Invalid number of keys found, expected one.");
  step = decode(found, json.at(found));
}

}  // namespace ostrel
