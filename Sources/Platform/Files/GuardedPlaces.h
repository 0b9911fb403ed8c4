#pragma once

#include "Platform/SystemPaths.h"

#include <array>
#include <string_view>

// The places of a home that no removal may take, relative to the home, in the deletion guard's
// order. The deletion guard (AgentCore) builds its lists from these, and SystemPaths judges the
// folders the environment names against the same ones, so that a base folder never lies where
// the guard keeps things.
namespace ostrel::GuardedPlaces {

// clang-format off
// Structural folders: neither they nor any folder holding them may be deleted; what lies inside
// them may.
inline constexpr std::array<std::string_view, 57> structural = {
    "Library", "Library/Caches", "Library/Logs", "Library/Application Support", "Library/Containers",
    "Library/Group Containers", "Library/Keychains", "Library/Preferences", "Library/Mail",
    "Library/Messages", "Library/Mobile Documents", "Library/Photos", "Library/CloudStorage",
    "Library/Developer", "Library/Developer/Xcode", "Desktop", "Documents", "Downloads", "Movies", "Music",
    "Pictures", "Public", ".ssh", ".gnupg", ".aws", ".kube", ".docker", ".config", ".local", ".cache",
    ".Trash", ".claude", ".claude/projects", ".claude/settings.json", ".claude/.credentials.json",
    ".claude.json", ".claude/CLAUDE.md", ".claude/plugins", ".claude/skills", ".claude/agents",
    ".claude/commands", ".claude/agent-memory", ".codex", ".codex/sessions", ".codex/auth.json",
    ".codex/config.toml", ".codex/memories", ".codex/AGENTS.md", ".gemini", ".ollama", ".ollama/models",
    ".cargo", ".rustup", ".npm", ".bun", ".gradle", ".m2"};

// Sealed: neither the location nor anything inside it may be deleted.
inline constexpr std::array<std::string_view, 23> sealed = {
    ".ssh", ".gnupg", ".aws", ".kube", ".docker/config.json", ".netrc", ".config/gh", "Library/Keychains",
    "Library/Mail", "Library/Messages", "Library/Mobile Documents", "Library/Photos", "Library/CloudStorage",
    "Library/Preferences", "Desktop", "Documents", "Pictures", "Movies", "Music", ".claude/agent-memory",
    ".codex/memories", ".claude/.credentials.json", ".codex/auth.json"};
// clang-format on

// The user's own document and media folders by their conventional names (Linux's Videos beside
// the other desktop's Movies): sealed for every cleanup, open to a hand-picked move to the Trash.
// They stay so whatever user-dirs.dirs names instead.
inline constexpr std::array<std::string_view, 6> personal = {"Desktop", "Documents", "Pictures",
                                                            "Movies",  "Music",     "Videos"};

// The other user folders by their conventional names: structural like Downloads.
inline constexpr std::array<std::string_view, 3> conventional = {"Downloads", "Public", "Templates"};

// The user folders user-dirs.dirs may move: the document and media ones count as personal, the
// others as structural.
inline constexpr std::array<SystemPaths::UserFolder, 5> personalUserFolders = {
    SystemPaths::UserFolder::desktop, SystemPaths::UserFolder::documents, SystemPaths::UserFolder::pictures,
    SystemPaths::UserFolder::videos, SystemPaths::UserFolder::music};
inline constexpr std::array<SystemPaths::UserFolder, 3> otherUserFolders = {
    SystemPaths::UserFolder::download, SystemPaths::UserFolder::publicShare, SystemPaths::UserFolder::templates};

}  // namespace ostrel::GuardedPlaces
