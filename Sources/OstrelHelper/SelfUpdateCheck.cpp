/*
 * Runs the update only when the candidate's stamp differs from the last one settled, then turns
 * the outcome into a note.
 */
#include "OstrelHelper/SelfUpdateCheck.h"

namespace ostrel {

SelfUpdateCheck::SelfUpdateCheck(std::filesystem::path source, Update update)
    : source_(std::move(source)), update_(std::move(update)), notes_(source_.string()) {}

SelfUpdateCheck::Result SelfUpdateCheck::run() {
  std::optional<HelperSelfUpdate::Stamp> now = HelperSelfUpdate::stamp(source_);
  // Two absent stamps compare equal, so without the first test an unstamped source would be
  // skipped.
  if (now && now == judged_) return {};
  HelperSelfUpdate::Outcome outcome = update_();
  auto* rejected = std::get_if<HelperSelfUpdate::Rejected>(&outcome);
  bool settled =
      std::holds_alternative<HelperSelfUpdate::Unchanged>(outcome) || (rejected && !rejected->transient);
  judged_ = settled ? now : std::nullopt;
  return {notes_.note(outcome), std::holds_alternative<HelperSelfUpdate::Updated>(outcome)};
}

}  // namespace ostrel
