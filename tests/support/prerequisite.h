// tests/support/prerequisite.h: skipping a test whose prerequisite is missing.
//
// CI has every prerequisite, so there (CI=true) a missing one fails the test instead of
// hiding a broken install step behind a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vexo::test {

inline bool in_ci() {
  const char *ci = getenv("CI");
  return ci != nullptr && strcmp(ci, "true") == 0;
}

}  // namespace vexo::test

// Use in a test body: skips (or fails in CI) with the reason when the condition is false.
#define VEXO_REQUIRE(condition, reason)                                          \
  do {                                                                           \
    if (!(condition)) {                                                          \
      if (::vexo::test::in_ci()) FAIL() << "missing prerequisite: " << (reason); \
      GTEST_SKIP() << "missing prerequisite: " << (reason);                      \
    }                                                                            \
  } while (0)
