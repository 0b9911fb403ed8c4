// osascript: runs JavaScript for Automation scripts against the Chromium-family browsers of this
// machine, standing in for the platform's tool of that name. Scripts see the browsers' scripting
// object model (ScriptingPrelude.h), answered over each browser's DevTools connection.
//
//   osascript -l JavaScript -e <line> [-e <line> ...]
//
// Prints the value of the script's last expression and exits 0; a script error is printed on
// standard error as "execution error: <message>" with exit status 1; bad arguments exit 2.
#include "BrowserScripting.h"
#include "ScriptingPrelude.h"

#include "Platform/SystemPaths.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage(const char* problem) {
  std::fprintf(stderr, "osascript: %s\nusage: osascript -l JavaScript -e <statement> [-e <statement> ...]\n",
               problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string language = "AppleScript";
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if ((option == "-l" || option == "-e") && i + 1 >= argc) return usage("an option lacks its value");
    if (option == "-l") {
      language = argv[++i];
    } else if (option == "-e") {
      lines.emplace_back(argv[++i]);
    } else {
      return usage("scripts are given with -e only");
    }
  }
  if (lines.empty()) return usage("no script given");
  if (language != "JavaScript") return usage("only JavaScript scripts can run here");
  std::string script;
  for (const auto& line : lines) script += line + "\n";

  QCoreApplication application(argc, argv);
  QJSEngine engine;
  ostrel::BrowserScripting browser(engine, ostrel::SystemPaths::home());
  QJSEngine::setObjectOwnership(&browser, QJSEngine::CppOwnership);
  engine.globalObject().setProperty("__browser", engine.newQObject(&browser));

  const QJSValue prelude = engine.evaluate(QString::fromUtf8(ostrel::scriptingPrelude), "prelude");
  if (prelude.isError()) {
    std::fprintf(stderr, "osascript: %s\n", prelude.toString().toStdString().c_str());
    return 1;
  }
  const QJSValue result = engine.evaluate(QString::fromStdString(script), "script");
  if (result.isError()) {
    std::fprintf(stderr, "execution error: %s\n", result.toString().toStdString().c_str());
    return 1;
  }
  if (!result.isUndefined()) std::printf("%s\n", result.toString().toStdString().c_str());
  return 0;
}
