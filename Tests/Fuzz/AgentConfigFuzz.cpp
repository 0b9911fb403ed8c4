// The agent doctor's readers of other programs' configuration: settings JSON (hooks, status
// line, enabled plugins, MCP server lists), the TOML subset of Codex's config, the front matter
// of a SKILL.md and launch-agent property lists (XML or binary), with the redaction every text
// they yield passes. The first byte chooses the reader, the rest is the file. No input may
// crash, hang or read out of bounds.
//
// Declared with ostrel_fuzz_target(AgentConfigFuzz LINKS AgentDoctor); its seed corpus is the
// folder AgentConfigFuzz/ beside this file.

#include "AgentDoctor/Doctor/ConfigChecks.h"
#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Text/Redact.h"
#include "FuzzInput.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using namespace ostrel;

// An accumulator over a home folder that does not exist and a search path of nothing, so the
// checks read only what the input gives them.
ConfigChecks accumulator() {
  DoctorEnvironment::Options options;
  options.home = (fuzz::scratch().path() / "no-home").string();
  options.path = std::vector<std::string>{};
  options.run = [](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
    return std::nullopt;
  };
  return ConfigChecks(DoctorEnvironment(options));
}

void settings(std::string_view text) {
  const auto json = JsonText::parse(text);
  if (json.is_discarded() || !json.is_object()) return;
  ConfigChecks checks = accumulator();
  const std::string source = checks.env.home + "/.claude/settings.json";
  const auto hooks = json.find("hooks");
  checks.checkHooks(hooks == json.end() ? nullptr : &*hooks, "gemini", source,
                    {{"CLAUDE_PLUGIN_ROOT", "/p"}});
  if (const auto status = json.find("statusLine"); status != json.end() && status->is_object()) {
    checks.checkStatusLine(*status, source);
  }
  const auto servers = json.find("mcpServers");
  for (const auto& server :
       ConfigChecks::jsonServers(servers == json.end() ? &json : &*servers, "cursor", "~/x.json")) {
    checks.checkServer(server);
  }
  const auto enabled = json.find("enabledPlugins");
  checks.checkPlugins(enabled != json.end() && enabled->is_object() ? *enabled : nlohmann::json::object());
  Redact::jsonExport(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void toml(std::string_view text) {
  ConfigChecks checks = accumulator();
  for (const auto& server : ConfigChecks::tomlServers(std::string(text), "~/.codex/config.toml")) {
    checks.checkServer(server);
  }
}

void frontMatter(std::string_view text) {
  if (const auto matter = ConfigChecks::frontMatter(std::string(text))) {
    for (const auto& [key, value] : *matter) Redact::text(key + ": " + value);
  }
}

void propertyList(std::string_view bytes) {
  const auto file = fuzz::scratch().path() / "job.plist";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (const auto job = Launchd::job(file.string())) {
    Redact::text(job->label);
    for (const auto& program : job->scriptPrograms) Redact::text(program);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = fuzz::text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      settings(input);
      break;
    case 1:
      toml(input);
      break;
    case 2:
      frontMatter(input);
      break;
    default:
      propertyList(input);
      break;
  }
  return 0;
}
