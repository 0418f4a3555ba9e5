// tests/support/fork_seam.cpp: fork that can be told to fail once.

#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/process_seams.h"

namespace {

std::atomic<int> g_fork_error{0};

}  // namespace

namespace vexo::test {

void fail_next_fork(int error) { g_fork_error.store(error); }

}  // namespace vexo::test

extern "C" pid_t fork() noexcept {
  const int error = g_fork_error.exchange(0);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return NEXT_DEFINITION(fork)();
}
