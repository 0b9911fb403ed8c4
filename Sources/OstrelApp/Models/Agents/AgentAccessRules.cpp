/*
 * Translates the model's state into the texts, buttons and commands of the settings row and the
 * setup sheet. It keeps no state of its own and changes nothing: each function reads the model
 * anew, so the results have to be fetched again after the model notifies its observers. What a
 * step offers and whether its button can be pressed now are decided separately, by the step list
 * and by the enabled test.
 */
#include "OstrelApp/Models/Agents/AgentAccessRules.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::AgentAccessRules {
namespace {

using Tool = AgentAccess::Tool;

// Only two states get a button: retry when the state is unknown, add when the plugin is known to
// be absent. A disabled plugin is already installed, so it gets no install command to copy; a
// missing agent keeps the command but has no button.
Step agentStep(const std::string& name, Tool tool, const std::string& command) {
  Step step{tool == Tool::added, name, toolDetail(tool)};
  if (tool == Tool::unavailable) {
    step.button = Step::Button::retry;
    step.buttonTitle = tr("Retry");
  } else if (tool == Tool::notAdded) {
    step.button = Step::Button::add;
    step.buttonTitle = tr("Add");
  }
  if (tool != Tool::disabled) step.copy = command;
  return step;
}

}  // namespace

RowText row(const AgentAccess& access) {
  // Tested first because ready() is false during a check; otherwise a set-up Mac would show the
  // invitation text while being checked.
  if (access.checking()) return {tr("Checking installation…"), false, tr("Set Up…")};
  if (access.ready()) return {tr("Agents can check this Mac"), true, tr("Details…")};
  return {tr("Let Claude Code, Codex and other agents check this Mac"), false, tr("Set Up…")};
}

std::string toolDetail(Tool tool) {
  switch (tool) {
    case Tool::checking:
      return tr("Checking installation…");
    case Tool::unavailable:
      return tr("Could not check installation. Retry before adding the plugin.");
    case Tool::missing:
      return tr("Not installed on this Mac");
    case Tool::notAdded:
      return tr("Adds the ostrel-aide plugin");
    case Tool::disabled:
      return tr("ostrel-aide is installed, but disabled in the agent’s plugin settings.");
    case Tool::added:
      return tr("ostrel-aide is installed");
  }
  // Reached only for a value outside the enumeration, since each enumerator returns above.
  return {};
}

std::vector<Step> steps(const AgentAccess& access) {
  std::vector<Step> result;
  // The detail text is chosen by precedence: no tool shipped, then the last link failure, then
  // linked, then the offer to link.
  Step cli{access.cliLinked(), tr("Command line"), ""};
  if (!access.cliShipped()) {
    // Nothing to link: the step says so, with no status and no button.
    cli.done = std::nullopt;
    cli.detail =
        tr("This build of Ostrel ships no command-line tool, so there is nothing to put in ~/.local/bin.");
  } else if (access.linkProblem())
    cli.detail = *access.linkProblem();
  else if (access.cliLinked())
    cli.detail = tr("ostrel and ostrel-aide are in ~/.local/bin");
  else
    cli.detail =
        tr("Puts ostrel and ostrel-aide in ~/.local/bin, pointing at this app (they update with it)");
  // Independent of the link failure, so after a failed attempt the step shows the problem together
  // with the button to try again.
  if (access.cliShipped() && !access.cliLinked()) {
    cli.button = Step::Button::setUp;
    cli.buttonTitle = tr("Set Up");
  }
  // Linking does not need the result of a check, so this button stays usable during one.
  cli.allowWhileChecking = true;
  result.push_back(cli);
  // The first command is typed inside Claude Code, the second in a shell.
  result.push_back(agentStep("Claude Code", access.claude(), "/plugin install ostrel-aide@vandrel-plugins"));
  result.push_back(agentStep("Codex", access.codex(), "codex plugin add ostrel-aide@vandrel-plugins"));
  // Agents without a plugin system get the plugin's own install script, downloaded and read before
  // it is run, never piped from the network straight into a shell.
  result.push_back(
      Step{std::nullopt, tr("Any other agent"),
           tr("Download the install script, read it, then run it in the agent's terminal; the skill is "
              "SKILL.md in vandrel/ostrel-aide"),
           Step::Button::none, "",
           "curl -fsSLo ostrel-aide-install.sh "
           "https://raw.githubusercontent.com/vandrel/ostrel-aide/main/install.sh && less "
           "ostrel-aide-install.sh && sh ostrel-aide-install.sh"});
  result.push_back(Step{std::nullopt, tr("The whole *-aide family"),
                        tr("Browser, mail, messages, passwords, notes … and ostrel-aide, in one install"),
                        Step::Button::none, "", "/plugin install aide-family@vandrel-plugins"});
  return result;
}

// An install blocks every step, including those allowed during a check. With only a check running,
// the command-line step can be pressed but an agent's Retry cannot.
bool enabled(const Step& step, const AgentAccess& access) {
  if (access.busy()) return false;
  return !access.checking() || step.allowWhileChecking;
}

std::optional<std::string> progress(const AgentAccess& access) {
  // Both can be true when an install starts during a check; the install is the one named.
  if (access.busy()) return tr("Adding to %1$@…", *access.busy());
  if (access.checking()) return tr("Checking installation…");
  return std::nullopt;
}

}  // namespace ostrel::AgentAccessRules
