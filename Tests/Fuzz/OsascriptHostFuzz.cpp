// The osascript stand-in's host objects fed from a browser's DevTools replies: the windows, each
// window's tabs with their places and active tab, one tab's details, a new window and tab, going
// to an address and closing a tab, asked in that order of a browser whose every command is
// answered by the next reply message of the input (cut at 0x1E; once they run out, the browser
// stops answering), and where the tool watches for events, the message after that (an array of
// the events' params). Each message is read as the tool's DevTools link reads one. No input may crash, hang, read out of
// bounds or convert a number out of range; every failure is a script error.
//
// Declared with ostrel_fuzz_target(OsascriptHostFuzz LINKS ostrel-browser-scripting); its seed
// corpus is the folder OsascriptHostFuzz/ beside this file.

#include "osascript/BrowserScripting.h"

#include "FuzzInput.h"
#include "Platform/Text/JsonText.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static int argc = 1;
  static char name[] = "OsascriptHostFuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  // One engine per input: it frees its own heap when it goes, which LeakSanitizer cannot scan.
  QJSEngine engine;

  const auto replies = fuzz::fields(fuzz::text(data, size), '\x1e', 64);
  std::size_t next = 0;
  const BrowserScripting::Connect connect = [&](const std::string& app) -> BrowserScripting::Link {
    auto call = [&, app](const std::string& method, const nlohmann::json&, const std::optional<std::string>&) {
      if (next == replies.size()) throw BrowserToolError(app + " did not answer " + method);
      return DevToolsLink::resultOf(JsonText::parse(replies[next++]), app);
    };
    // Events come as the next message: each element of its array is one event's params.
    auto watch = [&, call](const std::string& method, const nlohmann::json& params, const std::string&,
                           const std::string&) {
      call(method, params, std::nullopt);
      std::vector<nlohmann::json> events;
      if (next == replies.size()) return events;
      const auto sent = JsonText::parse(replies[next++]);
      if (sent.is_array()) events.assign(sent.begin(), sent.end());
      return events;
    };
    return {call, watch};
  };
  BrowserScripting scripting(engine, fuzz::scratch().path(), connect);
  const QString app = "Chromium";
  for (const QVariant& window : scripting.windows(app)) {
    const double id = window.toDouble();
    for (const QVariant& tab : scripting.tabs(app, id)) {
      scripting.tab(app, tab.toMap()["id"].toString());
      engine.catchError();
    }
    engine.catchError();
    scripting.activeTabIndex(app, id);
    engine.catchError();
  }
  engine.catchError();
  const double made = scripting.makeWindow(app);
  engine.catchError();
  scripting.makeTab(app, made, "about:blank");
  engine.catchError();
  scripting.setURL(app, "T", "https://example.test/");
  engine.catchError();
  scripting.closeTab(app, "T");
  engine.catchError();
  return 0;
}
