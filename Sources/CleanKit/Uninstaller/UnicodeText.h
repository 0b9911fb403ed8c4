#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel {

// The Unicode rules the uninstaller compares application names and paths by (ICU). Invalid UTF-8
// counts as U+FFFD.
namespace UnicodeText {

// Every character in lower case (the root locale's rules).
std::string lowercased(std::string_view text);

// Lower case, then only the letters, marks and decimal digits kept.
std::string lettersMarksDigits(std::string_view text);

// The number of characters (code points).
std::size_t length(std::string_view text);

// Whether `left` sorts before `right` in the current locale's order, ignoring case (letters that
// differ only in case compare equal).
class CaseInsensitiveOrder {
 public:
  CaseInsensitiveOrder();
  ~CaseInsensitiveOrder();
  CaseInsensitiveOrder(const CaseInsensitiveOrder&) = delete;
  CaseInsensitiveOrder& operator=(const CaseInsensitiveOrder&) = delete;

  bool operator()(std::string_view left, std::string_view right) const;

 private:
  struct Collation;
  std::unique_ptr<Collation> collation_;
};

}  // namespace UnicodeText
}  // namespace ostrel
