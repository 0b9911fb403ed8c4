#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

#include <string>

#include <QDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class AppModels;
class GlassPanel;
class MainSidebar;
class MainWindowState;

// Everything inside the main window: the tinted backdrop, the sidebar, a hairline divider and
// the content column with the monitor's error banner above the chosen page.
class MainView : public QWidget {
  Q_OBJECT
 public:
  MainView(MainWindowState& state, AppModels& models, QWidget* parent = nullptr);
  ~MainView() override;

  QWidget* pageWidget() const { return page_; }
  const MainSidebar& sidebar() const { return *sidebar_; }
  bool errorBannerShown() const;
  bool retryShown() const;
  // Whether the shown page is still fading or sliding in.
  bool pageAnimating() const;
  void refresh();
  // The summary of a finished repair run, while it is shown.
  QDialog* batchResult() const { return batchResult_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshSidebar();
  void presentBatchResult();
  void showPage();
  void animatePageIn();

  MainWindowState& state_;
  AppModels& models_;
  MainSidebar* sidebar_;
  QVBoxLayout* column_;
  GlassPanel* errorBanner_;
  QLabel* errorText_;
  QPushButton* retry_;
  QWidget* page_ = nullptr;
  QPointer<QAbstractAnimation> pageAnimation_;
  MainPage shownPage_;
  std::string shownKey_;
  int subscription_ = 0;
  int agentsSubscription_ = 0;
  QPointer<QDialog> batchResult_;
};

}  // namespace ostrel
