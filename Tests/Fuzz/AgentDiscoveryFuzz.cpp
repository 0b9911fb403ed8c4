// The agent doctor's whole configuration discovery over a home folder made from the input: the
// two Claude Code settings files (merged), ~/.claude.json with its per-project server lists,
// Codex's config.toml and hooks.json, Cursor's and Gemini's files and one skill, each read and
// checked as a diagnosis does. The input is cut at 0x1E into the files in that order; a missing
// or empty part leaves its file out. No input may crash, hang or read out of bounds.
//
// Declared with ostrel_fuzz_target(AgentDiscoveryFuzz LINKS AgentDoctor); its seed corpus is the
// folder AgentDiscoveryFuzz/ beside this file.

#include "AgentDoctor/Doctor/ConfigChecks.h"
#include "FuzzInput.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::array files = {
    ".claude/settings.json", ".claude/settings.local.json", ".claude.json",
    ".codex/config.toml",    ".codex/hooks.json",           ".cursor/mcp.json",
    ".gemini/settings.json", ".claude/skills/fuzz/SKILL.md",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const std::filesystem::path home = fuzz::scratch().path() / "home";
  std::filesystem::remove_all(home);
  const auto parts = fuzz::fields(fuzz::text(data, size), '\x1e', files.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const auto file = home / files[i];
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
  }

  DoctorEnvironment::Options options;
  options.home = home.string();
  options.path = std::vector<std::string>{};  // no program is found, none is run
  options.run = [](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
    return std::nullopt;
  };
  ConfigChecks checks{DoctorEnvironment(options)};
  checks.runAll();
  return 0;
}
