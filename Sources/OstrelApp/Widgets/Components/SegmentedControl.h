#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace ostrel {

// A segmented choice: its options side by side in one capsule, the chosen one lit. Each option is
// a button of its own (reachable by keyboard and assistive technology); choosing one emits
// `chosen`, setting the choice from outside emits nothing.
class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedControl(const QStringList& options, QWidget* parent = nullptr);
  int current() const { return current_; }
  void setCurrent(int index);
  QAbstractButton* option(int index) const { return options_.at(static_cast<std::size_t>(index)); }

 signals:
  void chosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QAbstractButton*> options_;
  int current_ = 0;
};

}  // namespace ostrel
