// tests/support/close_seam.cpp: close passed through, counting the calls that found no
// open descriptor (EBADF): each is a descriptor closed twice, or one that was never open.
// A test may also look at each descriptor just before it is closed.

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "support/seams.h"

namespace {

std::atomic<int> g_bad_closes{0};
std::atomic<void (*)(int)> g_before_close{nullptr};

using close_fn = int (*)(int);

close_fn real_close() {
  static close_fn real = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
  return real;
}

}  // namespace

namespace vexo::test {

int bad_closes() { return g_bad_closes.load(); }

void before_close(void (*hook)(int fd)) { g_before_close.store(hook); }

}  // namespace vexo::test

extern "C" int close(int fd) {
  if (void (*hook)(int) = g_before_close.load()) hook(fd);
  const int result = real_close()(fd);
  if (result == -1 && errno == EBADF) g_bad_closes.fetch_add(1);
  return result;
}
