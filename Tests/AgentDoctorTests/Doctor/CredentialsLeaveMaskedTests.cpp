#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Doctor/ConfigChecks.h"
#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/Redact.h"

#include "Support/DoctorHome.h"
#include "Support/SecretSpellings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ostrel {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Each credential of the shared table, written into a hook's command, is carried by a check to
// every place the doctor's text leaves it: the page (the item, the finding and the repair's
// result), the confirmation (the action's title, summary and step lines), the repair log, and
// the exported report, whose steps hold the command and its arguments as the check read them
// (beside a server's arguments, headers and environment). No piece of the secret is in any.
TEST(CredentialsLeaveMasked, NoneReachesAPageAConfirmationTheRepairLogOrTheExport) {
  for (const auto& spelling : testing::secretSpellings()) {
    SCOPED_TRACE(spelling.name);
    testing::DoctorHome home;
    DoctorEnvironment env = home.environment();
    const std::string& line = spelling.line;
    const nlohmann::json hooks = {
        {"hooks",
         {{"PreToolUse", {{{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", line}}}}}}}}}};
    const std::string settings = home.write(".claude/settings.json", hooks.dump(2));
    const std::vector<std::string> args = Shell::words(line);

    ConfigChecks checks(env);
    const std::string id =
        checks.registerItem("hooks|" + line, Area::hooks, "claude", line, "PreToolUse runs " + line, line);
    checks.add(Finding::make(Severity::warning, Area::hooks, "claude", line, "the hook fails: " + line,
                             "remove " + line, line));
    checks.offer(id, ActionKind::fix, "Remove " + line, "Removes the hook " + line,
                 {Step::Run{"/bin/true", args},
                  Step::RemoveHook{settings, "PreToolUse", 0, 0, line, "Bash", Sha256::hex(fileBytes(settings))}},
                 false, true);
    ASSERT_EQ(checks.items.size(), 1u);
    const AgentItem& item = checks.items.front();
    ASSERT_EQ(item.actions.size(), 1u);
    const Action& action = item.actions.front();
    const Finding& finding = checks.findings.front();

    std::vector<std::string> page{item.name, item.detail, item.source.value_or(""), finding.subject,
                                  finding.message, finding.fix.value_or(""), finding.source.value_or("")};
    std::vector<std::string> confirmation{action.title, action.summary};
    for (const Step& step : action.steps) confirmation.push_back(step.display());

    const ActionResult result = ActionRunner::perform(action, env);
    ASSERT_TRUE(result.ok) << result.log.back();
    EXPECT_EQ(fileBytes(settings).find("PreToolUse"), std::string::npos) << "the repair was made";
    page.insert(page.end(), result.log.begin(), result.log.end());
    const std::string log = fileBytes(env.logFile);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "one line per step: " << log;

    const nlohmann::json report = {
        {"items", {item}},
        {"findings", checks.findings},
        {"servers",
         {{{"command", "npx"}, {"args", args}, {"headers", {{"X-Custom", line}}}, {"env", {{"SETTING", line}}}}}}};
    const std::string exported = Redact::jsonExport(report.dump());
    ASSERT_NE(report.dump().find(spelling.secret), std::string::npos) << "the report holds the secret";

    for (const std::string& text : page) EXPECT_EQ(text.find(spelling.secret), std::string::npos) << "page: " << text;
    for (const std::string& text : confirmation)
      EXPECT_EQ(text.find(spelling.secret), std::string::npos) << "confirmation: " << text;
    EXPECT_EQ(log.find(spelling.secret), std::string::npos) << "fix.log: " << log;
    EXPECT_EQ(exported.find(spelling.secret), std::string::npos) << "export: " << exported;
  }
}

}  // namespace
}  // namespace ostrel
