#include "CleanKit/Shell/Shell.h"

#include "AgentCore/Commands/CommandRunner.h"

namespace ostrel::Shell {
namespace {

constexpr std::int64_t outputLimit = 1'048'576;

std::function<bool()> checkOf(const std::shared_ptr<ScanCancellation>& token) {
  return [token] { return token != nullptr && token->isCancelled(); };
}

}  // namespace

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && isSpace(text[start])) ++start;
  while (end > start && isSpace(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

std::pair<std::int32_t, std::string> exec(const std::vector<std::string>& arguments, double timeout,
                                          const std::shared_ptr<ScanCancellation>& cancellation) {
  const CommandRunner::Result result =
      CommandRunner::run("/usr/bin/env", arguments, std::nullopt, std::nullopt, timeout, outputLimit, true,
                         checkOf(cancellation));
  if (result.cancelled) return {-1, "cancelled"};
  if (result.timedOut) return {-1, "timed out"};
  if (result.truncated) return {-1, "command output exceeded the limit"};
  return {result.status, trimmed(result.output)};
}

std::optional<std::string> run(const std::string& command, double timeout,
                               std::shared_ptr<ScanCancellation> cancellation) {
  const std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  const CommandRunner::Result result = CommandRunner::run(
      "/bin/sh", {"-c", command}, std::nullopt, std::nullopt, timeout, outputLimit, false, checkOf(token));
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return std::nullopt;
  return result.output;
}

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace ostrel::Shell
