// The browser pages page as a person uses it, against Debian's real headless Chromium: the tabs
// are listed, every page is measured twice, the heaviest page is ticked and closed after the
// confirmation, and the review says what the close achieved.
#include "CleanKit/Browser/CDP.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKitTests/Browser/HeadlessChromium.h"
#include "CleanKitTests/TempTree.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"
#include "OstrelApp/Widgets/Browser/PageRow.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "Platform/Browser/ScriptingPatience.h"
#include "QtEnvironment.h"
#include "Support/BuildPaths.h"
#include "Support/FakeTasks.h"
#include "Support/LanguageScope.h"
#include "Support/ScopedVariable.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel::testing {
namespace {

using namespace ChromeInspector;

// A page whose heap grows by about 16 MiB each time grow() runs, and two that stay as they are.
const std::map<std::string, std::string> pages = {
    {"heavy.html",
     "<title>Heavy page</title><script>window.kept = [];"
     "window.grow = () => { window.kept.push(new Array(1 << 21).fill(0.5)); };</script>"},
    {"light.html", "<title>Light page</title><p>small</p>"},
    {"other.html", "<title>Other page</title><p>small</p>"},
};

class BrowserPagesWithChromium : public ::testing::Test {
 protected:
  ~BrowserPagesWithChromium() override { tasks->discard(); }
  void SetUp() override {
    if (!HeadlessChromium::installed())
      GTEST_SKIP() << "Chromium is not installed (Debian package \"chromium\")";
    for (const auto& [name, html] : pages) home.file("pages/" + name, html);
  }

  std::string page(const std::string& name) const { return "file://" + home.path("pages/" + name); }

  // Runs `expression` in every page of ours over the test's own DevTools connection, which waits
  // as long as the browser takes.
  void evaluate(const std::string& expression) {
    auto devtools = browser->devtools();
    for (const auto& target : browser->pageTargets()) {
      if (!target["url"].get<std::string>().starts_with("file://")) continue;
      auto attached =
          devtools->call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
      ASSERT_TRUE(attached.result);
      const std::string session = (*attached.result)["sessionId"];
      devtools->call("Runtime.evaluate", {{"expression", expression}}, session);
      devtools->call("Target.detachFromTarget", {{"sessionId", session}});
    }
    devtools->close();
  }

  // The model of a person's browser: the real diagnosis, listing, closing and readings; the
  // minute between the rounds is where the heavy page grows, and the pause before the effect is
  // checked is shortened to the one second two readings must lie apart to be compared.
  std::unique_ptr<ChromePagesModel> model() {
    auto parts = ChromePagesModel::Parts::live(tasks, home.root(), std::nullopt);
    parts.diagnose = [this](const std::string& app, bool measure, std::optional<double> watch,
                            std::optional<std::int64_t> memory, std::optional<std::int64_t> gpu,
                            const std::string& where, const std::function<void(const Phase&)>& progress,
                            const std::shared_ptr<ScanCancellation>& cancellation) {
      auto steps = DiagnosisSteps::live();
      steps.sleep = [this](double, const CancelCheck&) {
        for (int i = 0; i < 2; ++i) evaluate("window.grow && window.grow()");
      };
      return diagnose(app, measure, watch, memory, gpu, where, progress, cancellation, steps);
    };
    parts.actions.wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    // A listing the machine was too busy for the browser to answer within its own time-out is
    // asked again once the browser answers the test.
    parts.actions.tabs = [this, live = parts.actions.tabs](const std::string& app) {
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::duration<double>(HeadlessChromium::patience);
      auto listed = live(app);
      while (!listed && std::chrono::steady_clock::now() < until && browser->waitForTitles(0)) listed = live(app);
      return listed;
    };
    return std::make_unique<ChromePagesModel>("Chromium", std::nullopt, std::nullopt, std::move(parts));
  }

  LanguageScope english{Language::english};
  TempTree home;
  std::unique_ptr<HeadlessChromium> browser;
  ScopedVariable homeVariable{"OSTREL_HOME", home.root()};
  ScopedVariable osascript{"OSTREL_OSASCRIPT", OSTREL_OSASCRIPT_TOOL};
  // The close runs its script once: it waits for the browser as long as the test does.
  ScopedVariable scripting{ScriptingPatience::variable, std::to_string(HeadlessChromium::patience)};
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
};

// The test waits for the browser, never for a clock: the pages loaded before the page is shown,
// the product's own steps with their own time-outs.
TEST_F(BrowserPagesWithChromium, MeasureTickTheHeaviestPageCloseItAndSeeTheReview) {
  browser = std::make_unique<HeadlessChromium>(home.root(), page("heavy.html"));
  ASSERT_TRUE(browser->started());
  ASSERT_EQ(browser->openTabs({page("light.html"), page("other.html")}), "");
  ASSERT_TRUE(browser->waitForTitles(3));
  auto pagesModel = model();
  ChromePagesView view(*pagesModel);
  view.resize(1000, 900);
  view.show();  // a tab listing starts
  // A listing that came while the machine was too busy for the browser is asked again; the bound
  // only guards against a hang.
  for (int attempt = 0; attempt < 1800; ++attempt) {
    tasks->run();
    if (pagesModel->tabsSnapshot() && pagesModel->tabsSnapshot()->size() == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pagesModel->start(false, 60);
  }
  ASSERT_TRUE(pagesModel->tabsSnapshot());
  ASSERT_EQ(pagesModel->tabsSnapshot()->size(), 3u);
  ASSERT_TRUE(view.button("measure")->isVisible()) << "the DevTools endpoint is known";

  // Measured again only when the browser did not answer the measuring rounds in their time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(HeadlessChromium::patience);
  do {
    view.button("measure")->click();
    tasks->run();
  } while (pagesModel->diagnosis() && pagesModel->diagnosis()->mode != Diagnosis::Mode::devtools &&
           std::chrono::steady_clock::now() < until && browser->waitForTitles(3));
  ASSERT_TRUE(pagesModel->diagnosis());
  ASSERT_EQ(pagesModel->diagnosis()->mode, Diagnosis::Mode::devtools)
      << pagesModel->diagnosis()->hint.value_or("");
  // The heaviest page by its measured heap, as the rows show it.
  const PageChoice* heaviest = nullptr;
  auto choices = pagesModel->pages();
  for (const auto& choice : choices)
    if (choice.measured && (!heaviest || choice.measured->heapMB > heaviest->measured->heapMB))
      heaviest = &choice;
  ASSERT_NE(heaviest, nullptr);
  EXPECT_EQ(heaviest->tab.title, "Heavy page");
  EXPECT_TRUE(heaviest->measured->growth);

  PageRow* row = view.row(heaviest->id());
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->checkbox()->isEnabled());
  row->checkbox()->click();
  view.button("closeSelected")->click();
  ConfirmSheet* sheet = view.sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().title, "Close 1 selected page?");
  sheet->confirmButton()->click();
  tasks->run();

  ASSERT_TRUE(pagesModel->closeReview());
  EXPECT_EQ(pagesModel->closeReview()->summary(),
            "Closed 1 of 1 selected page; 1 no longer appears in the tab list.");
  EXPECT_EQ(view.findChild<QLabel*>("reviewSummary")->text().toStdString(),
            pagesModel->closeReview()->summary());
  // The browser's memory was read before and after the close: Chromium's program is found by
  // its application name with all its page processes.
  ASSERT_TRUE(pagesModel->closeReview()->before.browserMemoryKB);
  ASSERT_TRUE(pagesModel->closeReview()->after.browserMemoryKB);
  const std::string detail = pagesModel->closeReview()->detail();
  EXPECT_TRUE(detail.starts_with("Browser memory use: ")) << detail;
  EXPECT_EQ(view.findChild<QLabel*>("reviewDetail")->text().toStdString(), detail);
  ASSERT_TRUE(pagesModel->tabsSnapshot());
  EXPECT_EQ(pagesModel->tabsSnapshot()->size(), 2u);
  for (const auto& tab : *pagesModel->tabsSnapshot()) EXPECT_NE(tab.title, "Heavy page");
  EXPECT_TRUE(pagesModel->resultsStale());
  EXPECT_EQ(view.row(heaviest->id()), nullptr) << "its row is gone";
}

}  // namespace
}  // namespace ostrel::testing
