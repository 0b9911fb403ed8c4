/*
 * Matches each selection word against the report's items and collects copies of the matches. A
 * word with "#" goes through an exact id lookup and a reduction to parts; other words are tested
 * against each item by id, family, category or safety. Both paths share one set of chosen ids, so
 * the first word to take an item settles its place and form: "x#a" followed by "x" gives only the
 * reduced item.
 */
#include "CleanKit/Model/ScanReport.h"

#include <algorithm>
#include <set>

namespace ostrel {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text stay intact.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

bool namesCategory(const std::string& word, CleanCategory category) {
  return word == rawValue(category);
}

}  // namespace

std::vector<CleanItem> ScanReport::select(const std::vector<std::string>& words) const {
  std::set<std::string> chosen;
  std::vector<CleanItem> result;
  for (const std::string& word : words) {
    if (const size_t hash = word.find('#'); hash != std::string::npos) {
      const std::string wanted = lowered(word.substr(0, hash));
      std::set<std::string> parts;
      const std::string list = word.substr(hash + 1);
      // The bound includes list.size(), so an empty list makes one pass that adds nothing; "a,,b"
      // gives a and b.
      for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) parts.insert(list.substr(start, comma - start));
        start = comma + 1;
      }
      const auto found = std::find_if(items.begin(), items.end(),
                                      [&](const CleanItem& item) { return lowered(item.id) == wanted; });
      if (found == items.end() || !chosen.insert(found->id).second) continue;
      CleanItem reduced = found->only(parts);
      if (reduced.parts && !reduced.parts->empty()) result.push_back(std::move(reduced));
      continue;
    }
    const std::string q = lowered(word);
    for (const CleanItem& item : items) {
      const std::string id = lowered(item.id);
      const bool exact = id == q;
      // A lone "*" leaves an empty prefix, which matches every id.
      const bool family =
          id.starts_with(q + "/") || (q.ends_with("*") && id.starts_with(q.substr(0, q.size() - 1)));
      const bool notRisky = item.safety != Safety::risky;
      bool take = false;
      if (namesCategory(q, item.category) || q == "all" || (q == "ai" && isAI(item.category))) {
        take = exact || notRisky;
      } else if (q == "safe") {
        take = exact || ((family || item.safety == Safety::safe) && notRisky);
      } else {
        take = exact || (family && notRisky);
      }
      if (take && chosen.insert(item.id).second) result.push_back(item);
    }
  }
  return result;
}

}  // namespace ostrel
