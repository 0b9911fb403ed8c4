/*
 * Wraps the size-limited file read in two forms, one returning text with its outcome and one
 * filling a caller's string, and turns a failed outcome into a translated sentence for display.
 */
#include "AgentCore/Files/FileContents.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"

namespace ostrel::FileContents {

Read read(const std::string& path, std::size_t limit) {
  Read result;
  std::string contents;
  result.outcome = SmallFile::read(path, limit, contents);
  // The text is set only on success, so a failed read cannot pass off partial bytes as contents.
  if (result.outcome) result.text = std::move(contents);
  return result;
}

bool read(const char* path, std::size_t limit, std::string& contents) {
  return static_cast<bool>(SmallFile::read(path, limit, contents));
}

std::optional<std::string> why(const SmallFile::Outcome& outcome, const std::string& shown) {
  using SmallFile::Problem;
  switch (outcome.problem) {
    case Problem::none:
      return std::nullopt;
    case Problem::notRegular:
      return tr("%1$@ is not a regular file", shown);
    case Problem::tooLarge:
      return tr("%1$@ is larger than %2$@", shown, limitText(outcome.limit));
    case Problem::missing:
    case Problem::unreadable:
      break;
  }
  // Missing and unreadable files share this sentence; the system error tells them apart.
  return tr("%1$@ could not be read: %2$@", shown, systemErrorText(outcome.error));
}

std::string limitText(std::size_t limit) {
  // Units read alike in every language.
  if (limit >= (1 << 20) && limit % (1 << 20) == 0) return std::to_string(limit >> 20) + " MiB";
  // Only exact multiples use a larger unit: 1536 stays "1536 B", and 1572864 gives "1536 KiB".
  if (limit >= (1 << 10) && limit % (1 << 10) == 0) return std::to_string(limit >> 10) + " KiB";
  return std::to_string(limit) + " B";
}

}  // namespace ostrel::FileContents
