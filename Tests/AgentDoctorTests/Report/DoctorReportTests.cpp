#include "AgentDoctor/Report/DoctorReport.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

Finding finding(Severity severity, Area area, std::optional<std::string> item = std::nullopt) {
  Finding f = Finding::make(severity, area, "claude", "s", "m");
  f.item = std::move(item);
  return f;
}

AgentItem item(const std::string& id, Area area, std::optional<Severity> severity = std::nullopt) {
  AgentItem result{id, area, "claude", id, ""};
  result.severity = severity;
  return result;
}

TEST(DoctorReport, WritesItsHeadline) {
  DoctorReport report;
  EXPECT_EQ(report.headline(), "no agent items found");
  report.findings = {finding(Severity::info, Area::hooks)};
  EXPECT_EQ(report.headline(), "no problems found");
  report.findings = {finding(Severity::error, Area::hooks), finding(Severity::warning, Area::mcp),
                     finding(Severity::warning, Area::mcp), finding(Severity::warning, Area::skills)};
  EXPECT_EQ(report.headline(), "1 error, 3 warnings");
  report.findings = {finding(Severity::warning, Area::mcp)};
  EXPECT_EQ(report.headline(), "1 warning");
  report.cancelled = true;
  EXPECT_EQ(report.headline(), "check stopped");
}

TEST(DoctorReport, CountsEachProblemItemOnceAndLooseFindingsEach) {
  DoctorReport report;
  report.items = {item("a", Area::mcp, Severity::warning), item("b", Area::plugins),
                  item("c", Area::mcp, Severity::info)};
  report.findings = {finding(Severity::error, Area::mcp, "a"), finding(Severity::error, Area::mcp, "a"),
                     finding(Severity::error, Area::mcp, "gone"), finding(Severity::warning, Area::mcp, "b"),
                     finding(Severity::info, Area::mcp)};
  EXPECT_EQ(report.problemCount(), 3);           // a, b, and the finding of an unknown item
  EXPECT_EQ(report.problemCount(Area::mcp), 3);  // a, "gone", and b counted loose (another area's item)
  EXPECT_EQ(report.problemCount(Area::plugins), 0);
  const auto general = report.general(Area::mcp);
  ASSERT_EQ(general.size(), 2u);  // "gone" and the untied info; not the one on plugin item b
  EXPECT_EQ(general[0].item, "gone");
  EXPECT_EQ(report.findingsFor(report.items[0]).size(), 2u);
  EXPECT_TRUE(report.findingsFor(report.items[2]).empty());
  EXPECT_TRUE(Severity::error < Severity::info);
}

TEST(DoctorReport, DecodesOptionalKeysAndKeepsStoredTextsAsTheyAre) {
  DoctorReport report;
  report.generated = dateFromSeconds(1'750'000'000.5);
  report.inventory.agents = {"claude"};
  report.items = {item("a", Area::hooks, Severity::error)};
  report.findings = {finding(Severity::error, Area::hooks, "a")};
  report.processes = {ProcessGroup{"node x", 2, 1, 3.5, 100.25, 60}};
  report.sessions = 2;
  report.language = "en";
  nlohmann::json json = report;
  const auto back = json.get<DoctorReport>();
  EXPECT_EQ(back.items, report.items);
  EXPECT_EQ(back.findings, report.findings);
  EXPECT_EQ(back.processes, report.processes);
  EXPECT_EQ(back.generated, report.generated);

  json.erase("language");
  json.erase("cancelled");
  EXPECT_FALSE(json.get<DoctorReport>().language);
  EXPECT_FALSE(json.get<DoctorReport>().cancelled);
  json["findings"][0]["message"] = "uses --token abcdefghij";
  EXPECT_EQ(json.get<DoctorReport>().findings[0].message, "uses --token abcdefghij");
  EXPECT_EQ(Finding::make(Severity::info, Area::mcp, "a", "b", "uses --token abcdefghij").message,
            "uses --token abcd\u2022\u2022\u2022\u2022");
  json.erase("sessions");
  EXPECT_ANY_THROW(json.get<DoctorReport>());
  json = report;
  json["items"][0]["area"] = "elsewhere";
  EXPECT_ANY_THROW(json.get<DoctorReport>());
}

}  // namespace
}  // namespace ostrel
