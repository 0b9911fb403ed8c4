// MCP servers of every agent.
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

namespace ostrel {
namespace {

// Tells apart servers of one name declared for different projects: "github" in ~/work/app becomes
// "github (~/work/app)". The caller passes the project already in display form, or an empty string
// that is not used.
std::string subjectOf(const MCPServer& server, const std::string& projectShown) {
  return server.project ? server.name + " (" + projectShown + ")" : server.name;
}

}  // namespace

// Registers the server as an item, notes its program names for checkCrashes, offers its removal
// and then judges it. The order matters: offerRemoval reads currentItem, and crashKeys must be
// filled before checkCrashes runs. Each way out resets currentItem, so later offers and findings
// don't land on this server.
void ConfigChecks::checkServer(const MCPServer& server) {
  const std::string subject = subjectOf(server, server.project ? display(*server.project) : "");
  // The detail is the address of a remote server, or the command line of a local one: "npx" with
  // the arguments "-y" and "pkg" shows as "npx -y pkg". A server with neither gets an empty
  // detail.
  std::string detail = server.url.value_or("");
  if (!server.url) {
    std::vector<std::string> words{server.command.value_or("")};
    words.insert(words.end(), server.args.begin(), server.args.end());
    detail = Strings::join(words, " ");
  }
  // Agent, file, project and name together make the key, since the same name may be declared in
  // several files or projects without being the same server.
  const std::string id = registerItem(
      "mcp|" + server.agent + "|" + server.source + "|" + server.project.value_or("") + "|" + server.name,
      Area::mcp, server.agent, subject, detail, server.source, !server.disabled);
  // This comes before the project checks, so crashes can be traced to a server even if its project
  // folder is away. Disabled and remote servers get no key.
  if (server.command && !server.disabled) {
    const auto names = crashNames(*server.command, {});
    if (!names.empty())
      crashKeys.push_back(CrashKey{id, Area::mcp, server.agent, subject, server.source, names});
  }
  // Placed ahead of the early returns, so a disabled server, or one whose project is gone, can
  // still be removed.
  offerRemoval(server);
  if (server.disabled) {
    currentItem.reset();
    return;
  }
  const auto finding = [&](Severity severity, const std::string& message,
                           const std::optional<std::string>& fix) {
    add(Finding::make(severity, Area::mcp, server.agent, subject, message, fix, server.source));
  };
  // A project folder on a share that is not answered is neither gone nor looked into.
  const std::optional<Presence> project =
      server.project ? std::optional(presence(*server.project, Area::mcp)) : std::nullopt;
  if (project == Presence::away) {
    currentItem.reset();
    return;
  }
  // Once the project is gone, the command and credentials are not judged; the one useful advice is
  // to remove the entry.
  if (project == Presence::missing) {
    finding(Severity::info, tr("configured for a project directory that no longer exists"),
            tr("remove the entry from projects in %1$@", server.source));
    currentItem.reset();
    return;
  }
  if (!server.command && !server.url)
    finding(Severity::error, tr("server has neither a command nor a url"), std::nullopt);
  if (server.command) {
    const std::string expanded = env.expand(*server.command, {});
    // The command is called missing only when that is certain. A "$" left after expansion means an
    // unknown variable, and a path that env reports as unanswered could not be looked up; neither
    // gives a finding.
    if (expanded.find('$') == std::string::npos && !env.resolve(expanded) && !env.unanswered(expanded)) {
      // A command with a slash is shown as a path. A bare name such as "foo" was searched for, so
      // it reads "'foo' (not on PATH)".
      const std::string name =
          expanded.find('/') != std::string::npos ? display(expanded) : tr("'%1$@' (not on PATH)", expanded);
      finding(Severity::error,
              tr("server command %1$@ does not exist; the server fails to start in every session", name),
              tr("reinstall it, fix the path, or remove the server"));
    }
    const std::string launcher = Strings::lastComponent(expanded);
    // Programs that fetch a package and run it. They are matched by the last path component, so
    // /opt/homebrew/bin/npx counts as npx, while npm counts only with "exec" as its first
    // argument.
    const bool isLauncher = launcher == "npx" || launcher == "bunx" || launcher == "uvx" ||
                            launcher == "pnpx" ||
                            (launcher == "npm" && !server.args.empty() && server.args[0] == "exec");
    if (isLauncher) {
      // The first argument ending in "@latest" is enough: a server gets one such finding even if
      // several packages are unpinned.
      const auto latest = std::find_if(server.args.begin(), server.args.end(),
                                       [](const std::string& a) { return a.ends_with("@latest"); });
      if (latest != server.args.end()) {
        finding(Severity::info,
                tr("%1$@ resolves %2$@ from the registry on every start: slower startups, and the code can "
                   "change "
                   "under you",
                   launcher, *latest),
                tr("pin a version or install it globally"));
      }
    }
  }
  // Places that hold a credential are collected first and reported in one finding, so a server
  // with three of them gives one warning with three labels.
  std::vector<std::string> labels;
  bool inArguments = false;
  for (const auto& [key, value] : server.env) {
    // Both the name and the value must look like a secret; a telling name alone is not enough.
    if (Redact::isSecretName(key) && Redact::isLiteralSecret(value)) {
      labels.push_back(tr("env %1$@", key + "=" + Redact::value(value)));
    }
  }
  for (const auto& [key, value] : server.headers) {
    // The scheme word is cut off before the test, so "Bearer abc" is judged as "abc". A value with
    // that prefix counts whatever its header is called; other values need a secret-looking header
    // name.
    const std::string token(Strings::trimHorizontal(Strings::replaceAll(value, "Bearer ", "")));
    if (Redact::isLiteralSecret(token) && (Redact::isSecretName(key) || value.starts_with("Bearer "))) {
      labels.push_back(tr("header %1$@", key));
    }
  }
  // Looks at neighbouring pairs, a flag and the word after it: in "--token", "abc" the first word
  // gives the name and the second the value. Writing i + 1 < size() also keeps an empty list from
  // wrapping around, as size() - 1 would.
  for (std::size_t i = 0; i + 1 < server.args.size(); ++i) {
    if (server.args[i].starts_with('-') && Redact::isSecretName(server.args[i]) &&
        Redact::isLiteralSecret(server.args[i + 1])) {
      labels.push_back(tr("argument %1$@", server.args[i]));
      // Remembered apart from the label, because arguments are also visible in process listings
      // and the finding then says so.
      inArguments = true;
    }
  }
  if (!labels.empty()) {
    const std::string joined = Strings::join(labels, ", ");
    finding(Severity::warning,
            inArguments
                ? tr("credential stored in plain text in the config (%1$@); credential arguments may also "
                     "appear in process listings",
                     joined)
                : tr("credential stored in plain text in the config (%1$@)", joined),
            tr("move it to the keychain or an environment variable the agent inherits, then rotate it"));
  }
  currentItem.reset();
}

// Chooses how one server can be removed: through the agent's own command for Claude and Codex, by
// editing the JSON file for the others. The offer goes to currentItem, which checkServer has set
// up.
void ConfigChecks::offerRemoval(const MCPServer& server) {
  // A server from a plugin's cached folder belongs to the plugin; offerPlugin has the offers to
  // disable or uninstall that.
  if (server.source.find("/plugins/cache/") != std::string::npos) return;
  // The source is kept in its display form, "~/…", and the steps that edit a file need the real
  // path.
  const std::string file = env.expand(server.source, {});
  const std::string title = tr("Remove server");
  if (server.agent == "claude") {
    const std::optional<Presence> project =
        server.project ? std::optional(presence(*server.project, Area::mcp)) : std::nullopt;
    if (project == Presence::away) return;
    // The "local" scope belongs to a project folder, so the command has to run inside it. This is
    // possible only while the folder is there.
    if (project == Presence::there) {
      if (const auto claude = env.resolve("claude")) {
        offer(currentItem, ActionKind::uninstall, title,
              tr("Runs Claude Code's own command to remove %1$@. Sessions already running keep it until they "
                 "restart.",
                 server.name),
              {Step::Run{*claude, {"mcp", "remove", server.name, "-s", "local"}, *server.project}}, true,
              true);
      }
    } else if (server.project) {
      // Away has returned and there was handled above, so the project is missing here. The command
      // can't run in a folder that is gone, which leaves editing the file. The project is used as
      // written in ~/.claude.json, because it is itself a key on the way to the server.
      offer(
          currentItem, ActionKind::uninstall, title,
          tr("The project folder is gone, so this removes the entry from ~/.claude.json directly. The file "
             "is "
             "backed up first; Claude Code may rewrite it at the same moment, so close idle sessions first."),
          {Step::RemoveJSONKey{file, {"projects", *server.project, "mcpServers", server.name}, asRead(file)}},
          true, true);
    } else if (const auto claude = env.resolve("claude")) {
      // No project is declared, so the entry is the user's own and the command needs no working
      // folder.
      offer(currentItem, ActionKind::uninstall, title,
            tr("Runs Claude Code's own command to remove %1$@. Sessions already running keep it until they "
               "restart.",
               server.name),
            {Step::Run{*claude, {"mcp", "remove", server.name, "-s", "user"}}}, true, true);
    }
    return;
  }
  if (server.agent == "codex") {
    if (const auto codex = env.resolve("codex")) {
      offer(currentItem, ActionKind::uninstall, title,
            tr("Runs Codex's own command to remove %1$@ from ~/.codex/config.toml. Sessions already running "
               "keep it "
               "until they restart.",
               server.name),
            {Step::Run{*codex, {"mcp", "remove", server.name}}}, true, true);
    }
    return;
  }
  // The remaining agents keep their servers under a top-level "mcpServers" member, so the entry is
  // removed from the declaring file itself.
  offer(currentItem, ActionKind::uninstall, title,
        tr("Removes %1$@ from %2$@. The file is backed up first.", server.name, server.source),
        {Step::RemoveJSONKey{file, {"mcpServers", server.name}, asRead(file)}}, true, true);
}

}  // namespace ostrel
