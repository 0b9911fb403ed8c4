#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The model behind the settings row and sheet that let AI agents use this Mac: are the
// command-line links in place, and is the ostrel-aide plugin added to Claude Code and to Codex?
// It reads the agents' files to learn the state and changes them only through the agents' own
// programs. Lives on the main thread; checks and agent commands run on workers, linking on the
// main thread. Checks run only on request: at most one at a time, one more waiting. Made with
// std::make_shared: a running check or install keeps the model alive until it has delivered its
// result on the main thread.
class AgentAccess : public std::enable_shared_from_this<AgentAccess> {
 public:
  // The plugin's state in one agent.
  enum class Tool { checking, unavailable, missing, notAdded, disabled, added };
  enum class InstalledTool { claude, codex };
  struct Status {
    bool cliLinked = false;
    Tool claude = Tool::checking;
    Tool codex = Tool::checking;
    // The app's own command-line tool is there to link to (a build may ship none).
    bool cliShipped = true;
    bool operator==(const Status&) const = default;
  };
  using Check = std::function<Status()>;

  static constexpr const char* plugin = "ostrel-aide@vandrel-plugins";
  static constexpr const char* marketplace = "vandrel/plugins";

  // `cli` replaces the app's own tool path (tests); none finds it beside the running program.
  AgentAccess(MonitorLoop& loop, std::string home, std::optional<std::string> cli = std::nullopt);
  AgentAccess(const AgentAccess&) = delete;
  AgentAccess& operator=(const AgentAccess&) = delete;

  // Published: every change calls the subscribers, on the main thread.
  bool cliLinked() const { return cliLinked_; }
  // Until a check says otherwise, the tool is taken to be there.
  bool cliShipped() const { return cliShipped_; }
  const std::optional<std::string>& linkProblem() const { return linkProblem_; }
  Tool claude() const { return claude_; }
  Tool codex() const { return codex_; }
  bool checking() const { return checking_; }
  const std::optional<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& message() const { return message_; }
  bool hasQueuedCheck() const { return queuedCheck_ != nullptr; }
  // Links in place, nothing running, and the plugin added to one agent (or neither agent here).
  bool ready() const;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  void refresh();
  void refresh(Check check);
  void linkCLI();
  void addToClaude();
  void addToCodex();

  // The parts a check reads, also used by the tests.
  Status readStatus() const;
  std::string cli() const;
  std::string linkFolder() const { return home_ + "/.local/bin"; }
  std::optional<std::string> find(const std::string& name) const;
  static Tool claudeState(const std::string& home);
  static Tool codexState(const std::string& json);
  static std::string installationMessage(Tool tool, const std::string& label);
  // The agent's program with PATH led by the user's tool folders; output only for exit 0 within
  // the time and output limits.
  std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& args,
                                 double timeout, bool captureError) const;

 private:
  void install(const std::string& tool, const std::string& label,
               std::vector<std::vector<std::string>> steps);
  void requestCheck();
  void finishCheck(const Status& status);
  void finishInstall(const std::string& tool, const std::string& label, bool succeeded);
  void apply(const Status& status);
  void publish() { observers_.notify(); }

  MonitorLoop& loop_;
  std::string home_;
  std::optional<std::string> cli_;
  bool cliLinked_ = false;
  bool cliShipped_ = true;
  std::optional<std::string> linkProblem_;
  Tool claude_ = Tool::checking;
  Tool codex_ = Tool::checking;
  bool checking_ = false;
  std::optional<std::string> busy_;
  std::optional<std::string> message_;
  Check queuedCheck_;
  std::optional<std::pair<InstalledTool, std::string>> installationToVerify_;
  Observers observers_;
};

}  // namespace ostrel
