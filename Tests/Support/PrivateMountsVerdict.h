#pragma once

// The gtest side of inPrivateMounts, apart so that benchmarks can use the namespace without gtest.

#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::testing {

// The verdict of work run by inPrivateMounts: skipped where this machine gives no mount namespace
// or where the work said "skip: <why>" (no FUSE, say), else its text is to be `expected`.
inline void expectOutcome(const PrivateMountsOutcome& outcome, const std::string& expected = "",
                          const std::string& context = "") {
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  if (outcome.text.starts_with("skip: ")) GTEST_SKIP() << outcome.text.substr(6);
  EXPECT_EQ(outcome.text, expected) << context;
}

}  // namespace ostrel::testing
