// tests/support/usleep_seam.cpp: usleep passed through, the argument of every call recorded.
//
// The records form a ring, for one sleeping thread (the loop); each is written before its
// call is counted, so a reader that sees the count sees the argument.

#include <unistd.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

constexpr int kKept = 1 << 12;

std::atomic<int64_t> g_arguments[kKept];
std::atomic<int> g_calls{0};

}  // namespace

namespace vexo::test {

int usleep_calls() { return g_calls.load(); }

int64_t usleep_argument(int n) { return g_arguments[n % kKept].load(); }

}  // namespace vexo::test

extern "C" int usleep(useconds_t us) {
  // One sleeping thread, the loop: the record is filled before the call is counted.
  const int n = g_calls.load();
  g_arguments[n % kKept].store(us);
  g_calls.store(n + 1);
  return NEXT_DEFINITION(usleep)(us);
}
