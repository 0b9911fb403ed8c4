#pragma once

#include "CleanKit/Model/CleanItem.h"

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// Item ids made from other programs' names can coincide (one model in two registries, a dataset
// and a model of one name, two folders whose names slug alike).
namespace ItemIDs {

// Gives every item whose id another item of the list shares the suffix "~" and eight hexadecimal
// digits of the SHA-256 of `key(item)` (a path that tells them apart), so a report never holds one
// id twice. Items with an id of their own keep it unchanged.
void disambiguate(std::vector<CleanItem>& items, const std::function<std::string(const CleanItem&)>& key);

// The first path of the item, or its detail when it has none.
std::string firstPath(const CleanItem& item);

}  // namespace ItemIDs
}  // namespace ostrel
