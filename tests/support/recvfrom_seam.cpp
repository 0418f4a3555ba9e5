// tests/support/recvfrom_seam.cpp: recvfrom counted, and made to fail on request.
//
// Only the library calls recvfrom in the suites that link this seam (their own sockets
// use recv and recvmsg), so the count says how many datagrams the library has read.

#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

#include <atomic>

#include "support/seams.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<int> g_failures_left{0};
std::atomic<int> g_failure_errno{0};

using recvfrom_fn = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);

recvfrom_fn real_recvfrom() {
  static recvfrom_fn real = reinterpret_cast<recvfrom_fn>(dlsym(RTLD_NEXT, "recvfrom"));
  return real;
}

}  // namespace

namespace vexo::test {

int recvfrom_calls() { return g_calls.load(); }

void fail_next_recvfrom(int calls, int error) {
  g_failure_errno.store(error);
  g_failures_left.store(calls);
}

}  // namespace vexo::test

extern "C" ssize_t recvfrom(int fd, void *buffer, size_t size, int flags, sockaddr *from,
                            socklen_t *from_len) {
  ssize_t result;
  int left = g_failures_left.load();
  while (left > 0 && !g_failures_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) {
    errno = g_failure_errno.load();
    result = -1;
  } else {
    result = real_recvfrom()(fd, buffer, size, flags, from, from_len);
  }
  // Counted once the call is over: a waiter that sees the count sees its effect on errno.
  g_calls.fetch_add(1);
  return result;
}
