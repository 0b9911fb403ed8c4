#include "AgentDoctor/Text/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace ostrel {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, bool caseless) : code_(std::make_unique<Code>()) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseless) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &offset, nullptr);
  if (code_->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("regular expression at " + std::to_string(offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // Matched by PCRE2's interpreter, never its JIT: the JIT writes machine code into anonymous
  // executable memory, and the fan daemon refuses a caller that runs code there (its check cannot
  // tell a JIT's code from code written into the application). The answers are the same.
}

Regex::~Regex() = default;

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from) const {
  if (from > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  const int found = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                from, 0, data.get(), nullptr);
  if (found <= 0) return std::nullopt;
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  Match match;
  for (uint32_t group = 0; group <= count; ++group) {
    if (static_cast<int>(group) < found && vector[2 * group] != PCRE2_UNSET) {
      match.groups.push_back(Group{vector[2 * group], vector[2 * group + 1]});
    } else {
      match.groups.push_back(std::nullopt);
    }
  }
  return match;
}

std::vector<Regex::Match> Regex::findAll(std::string_view subject) const {
  std::vector<Match> matches;
  std::size_t from = 0;
  while (auto match = find(subject, from)) {
    const std::size_t end = match->end();
    const bool empty = end == match->begin();
    matches.push_back(std::move(*match));
    from = end;
    if (empty) {
      // Step over one whole character so an empty match never repeats or splits a sequence.
      if (from >= subject.size()) break;
      ++from;
      while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
    }
  }
  return matches;
}

}  // namespace ostrel
