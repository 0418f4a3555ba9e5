// tests/support/select_seam.cpp: select passed through, every call recorded.

#include <dlfcn.h>
#include <sys/select.h>

#include <atomic>

#include "support/seams.h"

namespace {

constexpr int kKept = 1 << 16;  // the records form a ring of this many calls

struct Record {
  std::atomic<int64_t> timeout_us;
  std::atomic<int> result;
  std::atomic<bool> returned;
};

Record g_records[kKept];
std::atomic<int> g_calls{0};

using select_fn = int (*)(int, fd_set *, fd_set *, fd_set *, timeval *);

select_fn real_select() {
  static select_fn real = reinterpret_cast<select_fn>(dlsym(RTLD_NEXT, "select"));
  return real;
}

}  // namespace

namespace vexo::test {

int select_calls() { return g_calls.load(); }

SelectCall select_call(int n) {
  const Record &r = g_records[n % kKept];
  return {r.timeout_us.load(), r.result.load(), r.returned.load()};
}

}  // namespace vexo::test

extern "C" int select(int nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
                      timeval *timeout) {
  const int n = g_calls.load();
  Record &r = g_records[n % kKept];
  r.returned.store(false);
  r.timeout_us.store(timeout ? timeout->tv_sec * int64_t{1000000} + timeout->tv_usec : -1);
  // Counted once the record is filled: a waiter that sees the count sees the record.
  g_calls.store(n + 1);
  const int result = real_select()(nfds, read_set, write_set, except_set, timeout);
  r.result.store(result);
  r.returned.store(true);
  return result;
}
