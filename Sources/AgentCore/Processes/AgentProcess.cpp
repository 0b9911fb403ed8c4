/*
 * Flattens a process's argument vector into one line of text.
 */
#include "AgentCore/Processes/AgentProcess.h"

namespace ostrel {

std::string AgentProcess::args() const {
  if (argv.empty()) return name;
  std::string joined;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) joined += ' ';
    // Nothing is quoted: {"a b"} and {"a", "b"} both give "a b".
    joined += argv[i];
  }
  return joined;
}

}  // namespace ostrel
