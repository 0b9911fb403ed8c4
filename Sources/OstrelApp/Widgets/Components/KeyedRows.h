#pragma once

#include "OstrelApp/Widgets/Components/ViewParts.h"

#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// A column of rows, one per id, each updated in place by its owner after `follow` or `reuse`.
template <typename Row>
class KeyedRows {
 public:
  // The column to place in a parent layout; the parent owns it from then on.
  QVBoxLayout* layout() const { return layout_; }

  // Replaces the rows by one `make()` per id when `ids` differ from the last ones in content or
  // order; otherwise every row keeps its widget.
  template <typename Make>
  void follow(const std::vector<std::string>& ids, Make make) {
    if (ids == ids_) return;
    ViewParts::clear(layout_);
    order_.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) add(make());
    name(ids);
  }

  // For rows that hold nothing of their own, which their owner fills whole for their id: when
  // `ids` differ from the last ones, the rows already made take the new ids in order. Only a
  // longer list than ever before makes rows (`make()`); rows beyond a shorter one are hidden and
  // kept for a later longer one.
  template <typename Make>
  void reuse(const std::vector<std::string>& ids, Make make) {
    if (ids == ids_) return;
    while (order_.size() < ids.size()) add(make());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i]->setVisible(i < ids.size());
    name(ids);
  }

  // For rows that keep something of their own, or that a press may be on while the list changes:
  // each id keeps its row for as long as it is listed. Only a new id makes a row (`make()`); a row
  // whose id is gone is deleted; a change of order moves the rows that are out of place, so
  // their look and their pressed buttons stay theirs.
  template <typename Make>
  void keep(const std::vector<std::string>& ids, Make make) {
    if (ids == ids_) return;
    std::map<std::string, Row*> kept;
    std::vector<Row*> order;
    for (const std::string& id : ids) {
      const auto found = rows_.find(id);
      Row* row = found != rows_.end() ? found->second : nullptr;
      if (row != nullptr) {
        rows_.erase(found);
      } else {
        row = make();
      }
      kept[id] = row;
      order.push_back(row);
    }
    for (Row* row : order_) {
      if (std::find(order.begin(), order.end(), row) != order.end()) continue;
      layout_->removeWidget(row);
      row->hide();
      row->deleteLater();
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      QLayoutItem* item = layout_->itemAt(static_cast<int>(i));
      if (item != nullptr && item->widget() == order[i]) continue;
      layout_->removeWidget(order[i]);
      layout_->insertWidget(static_cast<int>(i), order[i]);
    }
    rows_ = std::move(kept);
    order_ = std::move(order);
    ids_ = ids;
  }

  Row& at(const std::string& id) const { return *rows_.at(id); }

 private:
  void add(Row* row) {
    layout_->addWidget(row);
    order_.push_back(row);
  }

  void name(const std::vector<std::string>& ids) {
    rows_.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) rows_[ids[i]] = order_[i];
    ids_ = ids;
  }

  QVBoxLayout* layout_ = new QVBoxLayout;
  std::vector<std::string> ids_;
  std::vector<Row*> order_;  // in the column's order; `reuse` keeps hidden spares at the end
  std::map<std::string, Row*> rows_;
};

}  // namespace ostrel
