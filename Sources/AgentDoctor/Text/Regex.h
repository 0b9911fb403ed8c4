#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A compiled PCRE2 pattern over UTF-8 text (Unicode properties on, so \s and \b know every
// script). Text that is not valid UTF-8 is still searched: invalid bytes simply never match.
// A compiled pattern is immutable and may be used from several threads at once.
class Regex {
 public:
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
  };
  struct Match {
    // Group 0 is the whole match; an unset group (an alternative not taken) is empty.
    std::vector<std::optional<Group>> groups;
    std::size_t begin() const { return groups[0]->begin; }
    std::size_t end() const { return groups[0]->end; }
    bool has(std::size_t group) const { return group < groups.size() && groups[group].has_value(); }
    std::string_view text(std::string_view subject, std::size_t group = 0) const {
      return has(group) ? subject.substr(groups[group]->begin, groups[group]->size()) : std::string_view{};
    }
  };

  // Throws std::invalid_argument with PCRE2's message for a pattern that does not compile.
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match at or after byte offset `from`.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  // Every match from left to right, none overlapping.
  std::vector<Match> findAll(std::string_view subject) const;
  bool contains(std::string_view subject) const { return find(subject).has_value(); }

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace ostrel
