#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Agents/ClaudeLiveSession.h"

namespace ostrel::ClaudeSessions {

// Whether a process exists: the null signal reaches it, or is refused because it belongs to
// another user. A pid below 1 names no single process (0 is the caller's process group, -1
// every process) and is never alive.
bool processExists(int32_t pid);

// The sessions whose process is alive, sorted by pid (records with the same pid keep their
// listing order). Reads every "*.json" file directly in `home.claudeSessions()`, one object per
// file, for example
//   {"sessionId": "5f0c...", "pid": 48213, "cwd": "/home/u/app", "startedAt": 1765550000123}
// A file that cannot be read, is not a JSON object, lacks a string "sessionId" or has a "pid"
// that is not a whole number from 1 to 2^31-1 is skipped without asking `alive`. An optional
// key of another type counts as absent. Never fails: a missing folder gives an empty list.
std::vector<ClaudeLiveSession> live(const AgentHome& home,
                                    const std::function<bool(int32_t)>& alive = processExists);

}  // namespace ostrel::ClaudeSessions
