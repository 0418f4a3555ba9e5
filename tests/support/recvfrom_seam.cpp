// tests/support/recvfrom_seam.cpp: recvfrom counted, and made to fail on request.
//
// Only the library calls recvfrom in the suites that link this seam (their own sockets
// use recv and recvmsg), so the count says how many datagrams the library has read.

#include <errno.h>
#include <sys/socket.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<int> g_failures_left{0};
std::atomic<int> g_failure_errno{0};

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
    result = NEXT_DEFINITION(recvfrom)(fd, buffer, size, flags, from, from_len);
  }
  // Counted once the call is over: a waiter that sees the count sees its effect on errno.
  g_calls.fetch_add(1);
  return result;
}
