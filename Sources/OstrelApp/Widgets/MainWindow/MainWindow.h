#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <QMainWindow>
#include <QScrollArea>
#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class PageModels;
class MainView;

struct SnapshotTiming {
  int pollMs = 1000;
  int settleMs = 1500;
};
class MainWindowState;

// The single main window. Created by the first show() and kept for the life of the process
// (closing only hides it); it tells the monitor whether it can be seen.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The window, or nothing before the first show().
  static MainWindow* window();
  static MainWindowState& state();

  // Sets the page when given, creates the window on first use (inside the free area of the screen
  // under the pointer, at the frame it had when last closed if that fits, see WindowFrame::opening;
  // with "--offscreen" among `arguments`: frameless at (−6000, −6000), 740 high, the
  // "--snapshot-width" width), marks it visible to the monitor and brings it forward (or, offscreen,
  // to the back). A window created here on a screen (not offscreen) makes its sidebar and its page
  // over the loop's next turns and shows itself after them (see MainView); view().pageWidget(),
  // view().sidebar() or view().finishBuilding() end that at once.
  static void show(PageModels& models, const std::optional<MainPage>& page,
                   const std::vector<std::string>& arguments);

  // Photographs the window's content into a PNG at `path` once `ready` answers true (polled every
  // `pollMs`, the picture `settleMs` later), then calls `finish` with whether a file was written.
  // Every failure is said on standard error.
  static void snapshot(const std::string& path, std::function<bool()> ready,
                       std::function<void(bool written)> finish, SnapshotTiming timing = {});

  // For tests: forgets the window (it is deleted) and the page state.
  static void reset();

  MainView& view() const { return *view_; }
  // The models the window was built with.
  PageModels& models() const { return models_; }
  ~MainWindow() override;

 signals:
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window's first exposures: the window manager has drawn its frame by then.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow(PageModels& models, bool offscreen, double width);
  void setVisibleToMonitor(bool visible);
  // Shows the window and brings it forward (or, offscreen, to the back).
  void present();
  // A changed "language" setting applies the language, relabels the menus and builds the whole
  // view anew, so no text of the old language stays; the page shown keeps what the user typed in
  // it and where its lists stand.
  void followLanguage();
  void saveFrame();
  // Sizes and places the window (WindowFrame::opening) on the current screens, with `decoration`
  // drawn around it, and lowers its minimum size where a screen is smaller than that.
  void place(const std::optional<WindowFrame::Rect>& saved, const WindowFrame::Decoration& decoration);
  // Places the window again, with the frame the window manager really draws, when that frame is
  // known and the window with it does not fit a screen's free area; where it fits, it stays.
  // Whether the frame was known.
  bool moveInsideScreen();
  // What the window manager draws around the window, once it has said.
  std::optional<WindowFrame::Decoration> decoration() const;
  // A kept window about to be shown again: when the screens changed since it was placed, it stays
  // where it was only if it still fits their free areas, else it is placed anew.
  void placeAgainOnChangedScreens();
  // A screen came, went or changed: a shown window that no longer fits is placed anew.
  void screensChanged();

  // Keeps the view at least at the usable minimum size (the window's less its menu bar): in a
  // window made smaller for a small screen, the view scrolls rather than being squeezed below what
  // its pages lay out in.
  void holdView();

  PageModels& models_;
  QScrollArea* scroller_ = nullptr;
  MainView* view_;
  bool offscreen_;
  std::optional<std::string> language_;
  int defaultsObserver_ = 0;
  bool placedWithFrame_ = false;  // the first showing checked the window against its real frame
  // The screens (each one's whole and free area) when the window was last placed or found to fit.
  std::vector<QRect> placedOn_;
};

}  // namespace ostrel
