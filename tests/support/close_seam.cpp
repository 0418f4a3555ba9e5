// tests/support/close_seam.cpp: close passed through, counting the calls that found no
// open descriptor (EBADF): each is a descriptor closed twice, or one that was never open.
// A test may also look at each descriptor just before it is closed. Every call of close is
// counted too, in memory shared with forked children, so a test sees how many closes a
// child made before it exec'd.

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

std::atomic<int> g_bad_closes{0};
std::atomic<void (*)(int)> g_before_close{nullptr};

// Mapped shared before main, so every forked child counts into the same place.
std::atomic<long> *const g_closes = [] {
  void *shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? nullptr : new (shared) std::atomic<long>(0);
}();

}  // namespace

namespace vexo::test {

int bad_closes() { return g_bad_closes.load(); }

void before_close(void (*hook)(int fd)) { g_before_close.store(hook); }

long close_calls() { return g_closes != nullptr ? g_closes->load() : -1; }

}  // namespace vexo::test

extern "C" int close(int fd) {
  if (g_closes != nullptr) g_closes->fetch_add(1);
  if (void (*hook)(int) = g_before_close.load()) hook(fd);
  const int result = NEXT_DEFINITION(close)(fd);
  if (result == -1 && errno == EBADF) g_bad_closes.fetch_add(1);
  return result;
}
