// The osascript stand-in's scripting objects over a browser played by the test: every command is
// answered by a reply message the test writes, read as the tool's DevTools link reads one.
#include "osascript/BrowserScripting.h"

#include "Platform/Text/JsonText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Drives BrowserScripting against canned DevTools replies and checks both the values it returns
// and the error it leaves on its QJSEngine. A test fills the maps, hands connect() to a
// BrowserScripting and calls its methods; every command then comes back here, is turned into a
// key, noted in asked and answered from replies. Commands that also wait for events take the same
// path and then collect theirs from events. The link keeps a pointer to this object, so it must be
// declared before the BrowserScripting that uses it and must not move afterwards.
struct FakeBrowser {
  std::map<std::string, std::string> replies;  // "method" or "method targetId" -> reply message
  // "method session" -> the events' params the browser sends with its reply on that session
  std::map<std::string, nlohmann::json> events;
  std::vector<std::string> asked;  // every command, as its reply's key

  // The outer lambda runs per application name and returns the pair of functions that make up a
  // Link. Both hold the name by value but the maps through this, so replies changed after
  // connecting still take effect.
  BrowserScripting::Connect connect() {
    return [this](const std::string& app) -> BrowserScripting::Link {
      // The session argument is ignored, so a command without a targetId has one reply for all
      // sessions: a single "Runtime.evaluate" entry answers for every attached page.
      auto call = [this, app](const std::string& method, const nlohmann::json& params,
                              const std::optional<std::string>&) {
        std::string key = method;
        // With {"targetId": "A"}, Browser.getWindowForTarget becomes the key
        // "Browser.getWindowForTarget A"; without a targetId the method name alone is the key.
        if (const auto target = params.find("targetId"); target != params.end()) {
          key += " " + target->get<std::string>();
        }
        // Noted before the lookup, so a command that is then refused for want of a reply is
        // counted too.
        asked.push_back(key);
        const auto found = replies.find(key);
        // A command the test did not foresee fails as "Chromium: no such target", a text none of
        // the expected errors has, so it can't pass for one of them.
        if (found == replies.end()) throw BrowserToolError(app + ": no such target");
        return DevToolsLink::resultOf(JsonText::parse(found->second), app);
      };
      auto watch = [this, call](const std::string& method, const nlohmann::json& params, const std::string& session,
                                const std::string&) {
        // The session is joined to the method to make the key, giving "Target.setAutoAttach S1".
        // The reply itself is dropped, but an entry for it must exist or this throws before any
        // event is handed over.
        call(method + " " + session, params, std::nullopt);
        std::vector<nlohmann::json> sent;
        // A key with no events gets a null JSON value from operator[], and looping over null
        // yields nothing, so the caller receives an empty list.
        for (const auto& event : events[method + " " + session]) sent.push_back(event);
        return sent;
      };
      return {call, watch};
    };
  }
};

// QJSEngine needs an application object; one serves every test of the program.
void ensureApplication() {
  // Qt allows one application object per process, so one made elsewhere is used as it is and the
  // statics below are never set up.
  if (QCoreApplication::instance()) return;
  // QCoreApplication keeps references to argc and argv, which therefore have to live as long as it
  // does; hence static storage for the count, the name and the array.
  static int argc = 1;
  static char name[] = "OstrelPlatformTests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// The script error the last call raised; empty when it raised none.
std::string scriptError(QJSEngine& engine) {
  // catchError() also clears the pending error, so a second call in a row returns an empty text.
  if (!engine.hasError()) return {};
  return engine.catchError().property("message").toString().toStdString();
}

TEST(BrowserScripting, SkipsMalformedPagesAndWindowIdsNoScriptNumberHolds) {
  FakeBrowser browser;
  browser.replies["Target.getTargets"] = R"({"id": 1, "result": {"targetInfos": [
      {"targetId": "A", "type": "page", "url": "https://a.test/", "title": "A"},
      {"targetId": "B", "type": 7, "url": "https://b.test/", "title": "B"},
      {"targetId": "C", "type": "page", "url": 5, "title": "C"},
      {"targetId": 9, "type": "page", "url": "https://c.test/", "title": "C"},
      {"targetId": "D", "type": "page", "url": "https://d.test/", "title": "D"},
      {"targetId": "E", "type": "page", "url": "https://e.test/", "title": "E"},
      {"targetId": "F", "type": "page", "url": "https://f.test/", "title": "F"},
      {"targetId": "G", "type": "page", "url": "https://g.test/", "title": "G"},
      {"targetId": "H", "type": "page", "url": "https://h.test/", "title": "H"},
      "not a page"]}})";
  browser.replies["Browser.getWindowForTarget A"] = R"({"id": 2, "result": {"windowId": 7}})";
  // A refusal for one page must cost only that page, not the whole listing.
  browser.replies["Browser.getWindowForTarget D"] = R"({"id": 3, "error": "a string, not an object"})";
  browser.replies["Browser.getWindowForTarget E"] = R"({"id": 4, "result": {"windowId": 1e99}})";
  // 4294967297 is above 32 bits but still exact in a double, so unlike 1e99 and 1.5 it counts as a
  // window id.
  browser.replies["Browser.getWindowForTarget F"] = R"({"id": 5, "result": {"windowId": 4294967297}})";
  browser.replies["Browser.getWindowForTarget G"] = R"({"id": 6, "result": {"windowId": 1.5}})";
  // The text "7" must not be converted: if it were, H would join A in window 7 and the count of
  // one tab below would fail.
  browser.replies["Browser.getWindowForTarget H"] = R"({"id": 7, "result": {"windowId": "7"}})";
  ensureApplication();
  QJSEngine engine;
  BrowserScripting scripting(engine, "/nonexistent", browser.connect());

  EXPECT_EQ(scripting.windows("Chromium"), (QVariantList{4294967297.0, 7.0}));
  EXPECT_EQ(scriptError(engine), "");
  const auto seven = scripting.tabs("Chromium", 7);
  // Asserted rather than expected, since the lines after it index the first element.
  ASSERT_EQ(seven.size(), 1);
  EXPECT_EQ(seven[0].toMap()["id"], "A");
  EXPECT_EQ(seven[0].toMap()["url"], "https://a.test/");
  EXPECT_TRUE(scripting.tabs("Chromium", 1).isEmpty());  // 2^32 + 1 is not window 1
  // E's reply carries this very number, yet asking for it finds no tab.
  EXPECT_TRUE(scripting.tabs("Chromium", 1e99).isEmpty());
  EXPECT_EQ(scriptError(engine), "");
}

TEST(BrowserScripting, UnreadableRepliesBecomeReadableScriptErrors) {
  // One call that must fail: the replies it meets, the call itself and the exact message it has to
  // leave on the engine.
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    std::function<void(BrowserScripting&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"new window beyond a script's numbers",
       {{"Target.createTarget", R"({"id": 1, "result": {"targetId": "N"}})"},
        {"Browser.getWindowForTarget N", R"({"id": 2, "result": {"windowId": 1e99}})"}},
       [](BrowserScripting& s) { s.makeWindow("Chromium"); },
       "Chromium named no new window"},
      {"new window without a target",
       {{"Target.createTarget", R"({"id": 1, "result": {"targetId": ["N"]}})"}},
       [](BrowserScripting& s) { s.makeWindow("Chromium"); },
       "Chromium named no new window"},
      {"tab in a window no number names",
       {{"Target.createTarget", R"({"id": 1, "result": {}})"}},
       [](BrowserScripting& s) { s.makeTab("Chromium", 0.5, "about:blank"); },
       "there is no window 0.5"},
      {"tab described with a number for its address",
       {{"Target.getTargetInfo T", R"({"id": 1, "result": {"targetInfo": {"url": 5, "title": "x"}}})"}},
       [](BrowserScripting& s) { s.tab("Chromium", "T"); },
       "Chromium described the tab T unreadably"},
      {"error that is a text",
       {{"Target.closeTarget T", R"({"id": 1, "error": "gone"})"}},
       [](BrowserScripting& s) { s.closeTab("Chromium", "T"); },
       "Chromium: error"},
      {"going to an address without a session",
       {{"Target.attachToTarget T", R"({"id": 1, "result": {"sessionId": 12}})"}},
       [](BrowserScripting& s) { s.setURL("Chromium", "T", "https://x.test/"); },
       "Chromium gave no way into the tab T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Browser, engine and scripting are new for each case, so no reply, remembered answer or
    // pending error carries over to the next.
    FakeBrowser browser;
    browser.replies = c.replies;
    ensureApplication();
    QJSEngine engine;
    BrowserScripting scripting(engine, "/nonexistent", browser.connect());
    // Return values are ignored here; the failure has to arrive as a script error, not as a C++
    // exception leaving the call.
    c.act(scripting);
    EXPECT_EQ(scriptError(engine), c.error);
  }
}

// A window's tabs in the order of its tab strip, as the browser tells it on its tab targets; two
// tabs showing the same page are told apart by the page each tab target names once attached to.
// A window the browser says nothing of keeps its listing order, with no places.
TEST(BrowserScripting, ListsTabsInTheStripsOrderAndTellsCopiesApart) {
  FakeBrowser browser;
  browser.replies["Target.getTargets"] = R"({"id": 1, "result": {"targetInfos": [
      {"targetId": "PA", "type": "page", "url": "https://a.test/", "title": "A"},
      {"targetId": "PB1", "type": "page", "url": "https://b.test/", "title": "B"},
      {"targetId": "PB2", "type": "page", "url": "https://b.test/", "title": "B"},
      {"targetId": "PC", "type": "page", "url": "https://c.test/", "title": "C"},
      {"targetId": "PD", "type": "page", "url": "https://d.test/", "title": "D"},
      {"targetId": "PE", "type": "page", "url": "https://e.test/", "title": "E"},
      {"targetId": "TA", "type": "tab", "url": "https://a.test/", "title": "A",
       "embedderData": {"tabActive": false, "tabPinned": false, "tabStripIndex": 2}},
      {"targetId": "TB1", "type": "tab", "url": "https://b.test/", "title": "B",
       "embedderData": {"tabActive": false, "tabPinned": false, "tabStripIndex": 0}},
      {"targetId": "TB2", "type": "tab", "url": "https://b.test/", "title": "B",
       "embedderData": {"tabActive": true, "tabPinned": false, "tabStripIndex": 3}},
      {"targetId": "TC", "type": "tab", "url": "https://c.test/", "title": "C",
       "embedderData": {"tabActive": false, "tabPinned": false, "tabStripIndex": 1}},
      {"targetId": "TE", "type": "tab", "url": "https://e.test/", "title": "E",
       "embedderData": {"tabActive": true, "tabStripIndex": -1}}]}})";
  // Only page targets get a window reply, so a window's members come from its pages; the tab
  // targets add order and the active mark.
  for (const char* page : {"PA", "PB1", "PB2", "PC"}) {
    browser.replies[std::string("Browser.getWindowForTarget ") + page] = R"({"id": 2, "result": {"windowId": 7}})";
  }
  browser.replies["Browser.getWindowForTarget PD"] = R"({"id": 2, "result": {"windowId": 8}})";
  browser.replies["Browser.getWindowForTarget PE"] = R"({"id": 2, "result": {"windowId": 8}})";
  // Only the two tabs showing b.test can be attached to, as their address and title fit both PB1
  // and PB2.
  browser.replies["Target.attachToTarget TB1"] = R"({"id": 3, "result": {"sessionId": "S1"}})";
  browser.replies["Target.attachToTarget TB2"] = R"({"id": 3, "result": {"sessionId": "S2"}})";
  browser.replies["Target.setAutoAttach S1"] = R"({"id": 4, "result": {}})";
  browser.replies["Target.setAutoAttach S2"] = R"({"id": 4, "result": {}})";
  browser.replies["Target.detachFromTarget"] = R"({"id": 5, "result": {}})";
  // Each tab names the page it holds, a prerendered one beside it where there is one.
  browser.events["Target.setAutoAttach S1"] = nlohmann::json::array(
      {{{"sessionId", "X1"}, {"targetInfo", {{"targetId", "PB2"}, {"type", "page"}}}},
       {{"sessionId", "X2"}, {"targetInfo", {{"targetId", "PB1"}, {"type", "page"}, {"subtype", "prerender"}}}}});
  // The pairing is crossed on purpose: TB1 holds PB2 and TB2 holds PB1, so matching copies by
  // listing order would give the wrong result.
  browser.events["Target.setAutoAttach S2"] =
      nlohmann::json::array({{{"sessionId", "X3"}, {"targetInfo", {{"targetId", "PB1"}, {"type", "page"}}}}});
  browser.replies["Target.attachToTarget PD"] = R"({"id": 6, "result": {"sessionId": "SD"}})";
  browser.replies["Target.attachToTarget PE"] = R"({"id": 6, "result": {"sessionId": "SE"}})";
  // Both pages of window 8 report themselves visible through this one reply, so the first in the
  // listing is taken.
  browser.replies["Runtime.evaluate"] = R"({"id": 7, "result": {"result": {"value": "visible"}}})";
  ensureApplication();
  QJSEngine engine;
  BrowserScripting scripting(engine, "/nonexistent", browser.connect());

  // Reduces each tab to its id and place; a place that is missing reads as a null QVariant.
  const auto listed = [&](double window) {
    std::vector<std::pair<std::string, QVariant>> tabs;
    for (const auto& tab : scripting.tabs("Chromium", window))
      tabs.emplace_back(tab.toMap()["id"].toString().toStdString(), tab.toMap()["place"]);
    return tabs;
  };
  // A place is tabStripIndex plus one: TB1 at 0 puts PB2 first, TC at 1 gives PC 2, TA at 2 gives
  // PA 3, and TB2 at 3 gives PB1 4.
  EXPECT_EQ(listed(7), (std::vector<std::pair<std::string, QVariant>>{
                           {"PB2", 1.0}, {"PC", 2.0}, {"PA", 3.0}, {"PB1", 4.0}}));
  // TB2 is the tab marked active, and its index 3 makes the answer 4, counted from one like the
  // places.
  EXPECT_EQ(scripting.activeTabIndex("Chromium", 7), 4);
  // The unique pages paired without asking; each copy asked once for the script's run.
  listed(7);
  EXPECT_EQ(std::count(browser.asked.begin(), browser.asked.end(), "Target.attachToTarget TB1"), 1);
  EXPECT_EQ(std::count(browser.asked.begin(), browser.asked.end(), "Target.attachToTarget TA"), 0);

  // D has no tab target and E's gives no usable place: both keep the listing's order with none,
  // and the window's active tab is the one whose page is visible.
  const auto eight = listed(8);
  ASSERT_EQ(eight.size(), 2u);
  EXPECT_EQ(eight[0].first, "PD");
  EXPECT_EQ(eight[1].first, "PE");
  EXPECT_TRUE(eight[0].second.isNull());
  EXPECT_TRUE(eight[1].second.isNull());
  // TE claims to be active, but without a usable place that doesn't decide it; PD, the first
  // visible page, does.
  EXPECT_EQ(scripting.activeTabIndex("Chromium", 8), 1);
  EXPECT_EQ(scriptError(engine), "");
}

}  // namespace
}  // namespace ostrel
