#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "OstrelL10n/L10n.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class AgentDoctorRunTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;
  void SetUp() override {
    home.write(".claude/settings.json", R"({"hooks": {
      "Stop": [{"hooks": [{"command": "missing-tool"}, {"command": "true || true"}]}],
      "PreToolUse": [{"hooks": [{"command": "x", "timeout": 9999, "async": false}]}]},
      "statusLine": {"command": "true", "refreshInterval": 1}})");
    home.write(".cursor/mcp.json", R"({"mcpServers": {"off": {"command": "x", "disabled": true}}})");
    home.rows = std::vector<ProcessRow>{ProcessRow{9, 1, 0, 1, 1, "claude"}};
    home.executables[9] = home.program("claude");
  }
};

TEST_F(AgentDoctorRunTest, SortsFindingsAndItemsAndDerivesItemSeverities) {
  const auto report = AgentDoctor::run(home.environment());
  EXPECT_EQ(report.language, "en");
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.generated, dateFromSeconds(1'750'000'000));
  ASSERT_FALSE(report.findings.empty());
  for (std::size_t i = 1; i < report.findings.size(); ++i) {
    const auto& a = report.findings[i - 1];
    const auto& b = report.findings[i];
    EXPECT_TRUE(rank(a.severity) < rank(b.severity) ||
                (a.severity == b.severity && position(a.area) <= position(b.area)));
  }
  EXPECT_EQ(report.findings[0].severity, Severity::error);
  std::vector<std::pair<Area, std::optional<Severity>>> order;
  for (const auto& item : report.items) order.emplace_back(item.area, item.severity);
  // Hooks: the PreToolUse hook ("x" missing, error, and a long time-out info) and the missing
  // program first, the guarded one last; then the disabled server; then the status line.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], (std::pair<Area, std::optional<Severity>>{Area::hooks, Severity::error}));
  EXPECT_EQ(order[2], (std::pair<Area, std::optional<Severity>>{Area::hooks, std::nullopt}));
  EXPECT_EQ(order[3], (std::pair<Area, std::optional<Severity>>{Area::mcp, std::nullopt}));
  EXPECT_EQ(order[4], (std::pair<Area, std::optional<Severity>>{Area::statusline, Severity::info}));
  EXPECT_EQ(report.sessions, 1);
  EXPECT_EQ(report.inventory.hooks, 3);
  EXPECT_EQ(report.inventory.mcpServers, 0);
}

TEST_F(AgentDoctorRunTest, AStopGivesAnEmptyCancelledReport) {
  home.stop = true;
  const auto stopped = AgentDoctor::run(home.environment());
  EXPECT_EQ(stopped.cancelled, true);
  EXPECT_TRUE(stopped.findings.empty());
  EXPECT_TRUE(stopped.items.empty());
  EXPECT_EQ(stopped.inventory, Inventory{});
  EXPECT_EQ(stopped.generated, dateFromSeconds(1'750'000'000));
  EXPECT_EQ(stopped.headline(), "check stopped");

  // A stop while the processes are listed drops what the configuration checks found.
  home.stop = false;
  auto env = home.environment();
  env.processes = [this] {
    home.stop = true;
    return home.rows;
  };
  EXPECT_TRUE(AgentDoctor::run(env).findings.empty());
}

TEST_F(AgentDoctorRunTest, MarksTheLanguageOfItsTexts) {
  const auto previous = L10n::override();
  L10n::setOverride(Language::simplifiedChinese);
  const auto report = AgentDoctor::run(home.environment());
  L10n::setOverride(previous);
  EXPECT_EQ(report.language, "zh-Hans");
}

}  // namespace
}  // namespace ostrel
