// tests/support/fork_seam.cpp: fork that can be told to fail once, or to run a hook in
// the child as soon as it returns there.

#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/process_seams.h"

namespace {

std::atomic<int> g_fork_error{0};
std::atomic<void (*)()> g_in_child{nullptr};

}  // namespace

namespace vexo::test {

void fail_next_fork(int error) { g_fork_error.store(error); }

void after_fork_in_child(void (*hook)()) { g_in_child.store(hook); }

}  // namespace vexo::test

extern "C" pid_t fork() noexcept {
  const int error = g_fork_error.exchange(0);
  if (error != 0) {
    errno = error;
    return -1;
  }
  const pid_t child = NEXT_DEFINITION(fork)();
  if (void (*hook)() = g_in_child.load(); child == 0 && hook != nullptr) hook();
  return child;
}
