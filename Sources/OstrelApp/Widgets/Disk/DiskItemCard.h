#pragma once

#include "CleanKit/Model/CleanItem.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <functional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class DiskItemDetail;
class DiskModel;
class ElidedLabel;

// One item of a category page: its tick, title and safety badge, one line of detail, the size a
// cleanup would free and a chevron; opened, the item's detail below. A click anywhere on the main
// row but the tick opens or closes it; a secondary click offers "Show in Finder" and "Copy ID".
// The tick lives in the disk model's selection, the opening in the page (`toggleOpen`); `set`
// updates the card in place.
class DiskItemCard : public GlassPanel {
  Q_OBJECT
 public:
  DiskItemCard(PageModels& models, std::function<void(const std::string& id)> toggleOpen,
               QWidget* parent = nullptr);
  void set(const CleanItem& item, bool expanded);
  const CleanItem& item() const { return item_; }
  bool expanded() const { return detail_ != nullptr; }
  QToolButton* tick() const { return tick_; }
  // The secondary-click menu: "Show in Finder" (disabled without paths) and "Copy ID". The caller
  // owns it.
  QMenu* menu();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  PageModels& models_;
  DiskModel& model_;
  std::function<void(const std::string&)> toggleOpen_;
  CleanItem item_;
  QWidget* mainRow_;
  QToolButton* tick_;
  QLabel* title_;
  QLabel* badge_;
  ElidedLabel* detailLine_;
  QLabel* size_;
  QToolButton* chevron_;
  QVBoxLayout* column_;
  DiskItemDetail* detail_ = nullptr;
};

}  // namespace ostrel
