/*
 * Checks how browser tabs are listed and closed through generated JavaScript, from quoting a text
 * into a script to reading what the script prints. The pure functions are tested on literal input.
 * The ScriptedBrowser tests replace the osascript program with a shell script that saves the
 * script it receives and prints a prepared answer. Such a test calls answerWith() first, then the
 * function, then looks at the result and at the saved script.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"
#include "Scanners/FakeTool.h"
#include "Support/ScopedVariable.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::contents;
using testing::FakeTools;
using testing::ScopedVariable;
using testing::TempTree;

TEST(JsString, QuotesEveryTextSafelyForAScript) {
  EXPECT_EQ(jsString("Google Chrome"), "\"Google Chrome\"");
  EXPECT_EQ(jsString("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  EXPECT_EQ(jsString(""), "\"\"");
  // U+2028 is legal inside a JSON string, but older JavaScript takes it for a line end that breaks
  // a string literal, so it is escaped.
  EXPECT_EQ(jsString("x\u2028y"), "\"x\\u2028y\"");
  // The byte 0xFF cannot occur in UTF-8; it is replaced by U+FFFD, whose encoding is EF BF BD, and
  // the rest of the text is kept.
  EXPECT_EQ(jsString("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(IsInternal, OnlyTheBrowsersOwnSchemesExactly) {
  for (const char* address : {"chrome://settings", "chrome-untrusted://x", "devtools://x", "edge://flags",
                              "brave://x", "about:blank"}) {
    EXPECT_TRUE(isInternal(address)) << address;
  }
  // The match is case-sensitive and covers the whole scheme: chrome-extension starts like chrome
  // but does not count, nor does a web host named chrome.
  for (const char* address :
       {"https://chrome.example/", "Chrome://settings", "", "chrome-extension://abc/"}) {
    EXPECT_FALSE(isInternal(address)) << address;
  }
}

TEST(ParseTabs, ReadsWindowsAndTabsAllOrNothing) {
  // The identity is not part of the output; parseTabs() attaches it to the tabs it returns.
  const ProcessIdentity browser{812, 0, dateFromSeconds(100.25), "/usr/lib/chromium/chromium"};
  struct Case {
    const char* name;
    const char* output;
    std::optional<std::vector<Tab>> tabs;
  };
  // A window is [id, active index, tabs] and a tab starts with address, title and id. A wrong
  // shape or an unusable window id rejects the whole output, while a wrong field inside a tab
  // becomes empty. The id may be text or a number, so "+12" gives 12 and -4.7 is cut to -4. An
  // active index that fits no tab, such as 3 with one tab, leaves `active` unknown instead of
  // false.
  const std::vector<Case> cases = {
      {"no windows", "[]", std::vector<Tab>{}},
      {"three tabs, second active",
       R"([[7, 2, [["https://a.test/", "A", "1"], ["https://b.test/", "B", "2"], ["https://c.test/", "C", null]]]])",
       std::vector<Tab>{{7, 1, "https://a.test/", "A", "1", false, browser},
                        {7, 2, "https://b.test/", "B", "2", true, browser},
                        {7, 3, "https://c.test/", "C", std::nullopt, false, browser}}},
      {"window id as a text and an index out of range",
       R"([["+12", 3, [["u", "t", "9"]]], [-4.7, 0, [["v"]]]])",
       std::vector<Tab>{{12, 1, "u", "t", "9", std::nullopt, browser},
                        {-4, 1, "v", "", std::nullopt, std::nullopt, browser}}},
      {"fields of the wrong kind fall back", R"([[1, null, [[5, false, 7]]]])",
       std::vector<Tab>{{1, 1, "", "", std::nullopt, std::nullopt, browser}}},
      {"a window of two values", R"([[1, 1]])", std::nullopt},
      {"a window of four values", R"([[1, 1, [], 0]])", std::nullopt},
      {"a tab that is no list", R"([[1, 1, ["u"]]])", std::nullopt},
      {"an empty window id", R"([["", 1, []]])", std::nullopt},
      {"a window id with a point", R"([["1.5", 1, []]])", std::nullopt},
      {"a window id beyond 64 bits", R"([[1e30, 1, []]])", std::nullopt},
      {"an active index beyond 64 bits", R"([[1, 1e300, [["u", "t", "1"]]]])",
       std::vector<Tab>{{1, 1, "u", "t", "1", std::nullopt, browser}}},
      // A fourth value is the tab's place in the strip where the browser tells it; told nothing
      // (null, or no whole number from 1), the tab has no place.
      {"places in the strip",
       R"([[7, 1, [["https://b.test/", "B", "PB", 1], ["https://a.test/", "A", "PA", null],
                   ["https://c.test/", "C", "PC", 2.5], ["https://d.test/", "D", "PD", 3]]]])",
       std::vector<Tab>{{7, 1, "https://b.test/", "B", "PB", true, browser},
                        {7, 0, "https://a.test/", "A", "PA", false, browser},
                        {7, 0, "https://c.test/", "C", "PC", false, browser},
                        {7, 3, "https://d.test/", "D", "PD", false, browser}}},
      {"not JSON", "execution error", std::nullopt},
      {"not a list", R"({"a": 1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing optionals keeps "no windows", an empty list, apart from unreadable output, which
    // has no value.
    EXPECT_EQ(parseTabs(c.output, browser), c.tabs);
  }
}

// The scripts go through the osascript program; here one that records what it was given.
class ScriptedBrowser : public ::testing::Test {
 protected:
  TempTree tree;
  std::string log = tree.path("script.js");
  std::string answer = tree.path("answer");
  ScopedVariable tool{
      "OSTREL_OSASCRIPT",
      FakeTools::script(tree.path("bin/osascript"),
                        "[ \"$1 $2 $3\" = \"-l JavaScript -e\" ] || exit 9\nprintf '%s' \"$4\" > '" + log +
                            "'\ncat '" + answer + "'\nexit $(cat '" + answer +
                            ".status' 2>/dev/null || echo 0)")};
  SystemPaths::Scope emptyProc{{.proc = tree.folder("proc")}};  // no browser process runs

  // The status is written on each call, so a failure set earlier in a test does not carry over.
  void answerWith(const std::string& output, int status = 0) {
    tree.file("answer", output);
    tree.file("answer.status", std::to_string(status));
  }
};

TEST_F(ScriptedBrowser, ListsTabsOfABrowserThatIsNotRunningAsAnEmptyList) {
  answerWith("  []\n");
  // The result must hold a value, the empty list; no value would mean that the listing failed.
  EXPECT_EQ(tabs("Chromium"), std::vector<Tab>{});
  const std::string script = contents(log);
  EXPECT_NE(script.find("try { app = Application(\"Chromium\"); } catch (e) {}"), std::string::npos)
      << script;
  EXPECT_NE(script.find("JSON.stringify(app.windows().map(w => {"), std::string::npos);
}

TEST_F(ScriptedBrowser, AFailedOrUnreadableListingGivesNoList) {
  // The output would parse, so the exit status alone makes this fail. The second half is the
  // reverse: status 0 with a window of two values.
  answerWith("[]", 1);
  EXPECT_FALSE(tabs("Chromium"));
  answerWith("[[1, 1]]");
  EXPECT_FALSE(tabs("Chromium"));
}

TEST_F(ScriptedBrowser, NamesAreQuotedIntoTheScript) {
  answerWith("[]");
  // Unescaped, the quote in this name would end the string literal and turn the remainder into
  // code of its own.
  tabs("Evil\"); doSomething(\"");
  EXPECT_NE(contents(log).find("Application(\"Evil\\\"); doSomething(\\\"\")"), std::string::npos)
      << contents(log);
}

TEST_F(ScriptedBrowser, ClosesOneTabByAddressPreferringItsTitle) {
  answerWith("closed\n");
  EXPECT_TRUE(close("https://a.test/?q=\"x\"", "A title", "Chromium"));
  const std::string script = contents(log);
  EXPECT_NE(script.find("if (t.url() === \"https://a.test/?q=\\\"x\\\"\") hits.push(t);"), std::string::npos)
      << script;
  EXPECT_NE(script.find("t.title() === \"A title\""), std::string::npos);
  // A script that ran well but found no tab prints another word, so success needs both "closed"
  // and status 0, as the last check shows.
  answerWith("none");
  EXPECT_FALSE(close("https://a.test/", std::nullopt, "Chromium"));
  // Without a title the script compares with the empty text instead of leaving the comparison out.
  EXPECT_NE(contents(log).find("t.title() === \"\""), std::string::npos);
  answerWith("closed", 1);
  EXPECT_FALSE(close("https://a.test/", std::nullopt, "Chromium"));
}

TEST_F(ScriptedBrowser, ScriptsThatRunTooLongOrPrintTooMuchGiveNothing) {
  answerWith("ok");
  EXPECT_EQ(osascript("'ok'"), "ok");
  // One byte more than 1 MiB (1,048,576). The status file still holds 0 from the call before, so
  // the size is what makes this fail.
  tree.file("answer", std::string(1'048'577, 'x'));
  EXPECT_FALSE(osascript("'ok'"));
  answerWith("ok");
  // The callback asks to stop right away, so there is no result although the tool would print a
  // good answer.
  EXPECT_FALSE(osascript("'ok'", [] { return true; }));
}

}  // namespace
}  // namespace ostrel::ChromeInspector
