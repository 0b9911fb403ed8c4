#pragma once

#include <QWidget>

class QLabel;

namespace ostrel {

class AppModels;

// The popover's content. The monitoring views that fill it belong to a subsystem that is not
// part of this build yet; until then it shows the product, the menu-bar figure and tooltip of the
// latest sample (or that none has arrived), the monitor's error, and the way to the main window.
class PopoverPanel : public QWidget {
  Q_OBJECT
 public:
  PopoverPanel(AppModels& models, bool preview, QWidget* parent = nullptr);
  ~PopoverPanel() override;
  void refresh();
  QString summary() const;

 signals:
  void openConsole();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppModels& models_;
  QLabel* figure_;
  QLabel* detail_;
  QLabel* notice_;
  int subscription_ = 0;
};

}  // namespace ostrel
