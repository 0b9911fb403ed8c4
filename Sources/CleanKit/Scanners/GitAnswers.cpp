/*
 * Runs git for one question and splits what it answers into pieces, treating an incomplete answer
 * as none.
 */
#include "CleanKit/Scanners/GitAnswers.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "CleanKit/FileSystem/ScanCancellation.h"

#include <memory>

namespace ostrel::GitAnswers {

std::optional<std::string> ask(const std::string& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"--literal-pathspecs", "-C", folder};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The callback holds its own share of the token, so the token lives as long as the callback;
  // without a token it never asks to cancel.
  const std::shared_ptr<ScanCancellation> token = ScanCancellation::current();
  const CommandRunner::Result result =
      CommandRunner::run("/usr/bin/git", words, std::nullopt, std::nullopt, answerBound, 8 << 20, false,
                         [token] { return token != nullptr && token->isCancelled(); });
  // Cut output could end in the middle of a name, so it counts as no answer.
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return std::nullopt;
  return result.output;
}

std::vector<std::string> lines(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(separator, start);
    // Text after the last separator is a piece too.
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace ostrel::GitAnswers
