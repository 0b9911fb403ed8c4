#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One MCP server as an agent's configuration declares it. Two files that declare the same server
// give two values; nothing is merged.
struct MCPServer {
  std::string name;    // its key in a JSON server object, or its TOML table name
  std::string agent;   // "claude", "codex", "cursor" or "gemini"
  std::string source;  // the declaring file, shown as "~/…"
  std::optional<std::string> command = std::nullopt;  // the program of a local server
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  std::optional<std::string> url = std::nullopt;    // the address of a remote server
  std::map<std::string, std::string> headers = {};  // Codex's bearer token is "bearer_token"
  bool disabled = false;
  // The project folder, as written in ~/.claude.json, of a server declared for one project.
  std::optional<std::string> project = std::nullopt;

  bool operator==(const MCPServer&) const = default;
};

}  // namespace ostrel
