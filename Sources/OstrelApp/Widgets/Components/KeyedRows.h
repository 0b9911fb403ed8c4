#pragma once

#include "OstrelApp/Widgets/Views/ViewParts.h"

#include <QVBoxLayout>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// A column of rows, one per id. The rows are made again only when the ids or their order change;
// otherwise every row keeps its widget and is updated in place.
template <typename Row>
class KeyedRows {
 public:
  // The column to place in a parent layout; the parent owns it from then on.
  QVBoxLayout* layout() const { return layout_; }

  // Replaces the rows by one `make()` per id when `ids` differ from the last ones.
  template <typename Make>
  void follow(const std::vector<std::string>& ids, Make make) {
    if (ids == ids_) return;
    ViewParts::clear(layout_);
    rows_.clear();
    for (const auto& id : ids) {
      Row* row = make();
      rows_[id] = row;
      layout_->addWidget(row);
    }
    ids_ = ids;
  }

  Row& at(const std::string& id) const { return *rows_.at(id); }

 private:
  QVBoxLayout* layout_ = new QVBoxLayout;
  std::vector<std::string> ids_;
  std::map<std::string, Row*> rows_;
};

}  // namespace ostrel
