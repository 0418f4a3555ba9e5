// tests/support/select_seam.cpp: select passed through, every call recorded, failures
// injected on request, and calls held until the test lets them go.
//
// Each record keeps the call's time-out, the read set it was given and its result. A call
// told to fail returns -1 with the chosen errno at once, without waiting. A hook armed for
// a descriptor runs once, in the selecting thread, between the return of the first select
// that reports that descriptor readable and the loop's use of the sets. While selects are
// held, each call waits at its start until the test steps it, then only looks at what is
// ready already (a zero time-out): the selecting thread moves one iteration per step, and
// between steps it is parked outside any lock of the library.
//
// Lock: g_hold_lock guards the holding state below it; never held across the real call.

#include <errno.h>
#include <sys/select.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

constexpr int kKept = 1 << 16;  // the records form a ring of this many calls
constexpr int kWords = FD_SETSIZE / 64;

struct Record {
  std::atomic<int64_t> timeout_us;
  std::atomic<uint64_t> read_set[kWords];
  std::atomic<int> result;
  std::atomic<bool> returned;
};

Record g_records[kKept];
std::atomic<int> g_calls{0};
std::atomic<int> g_failures_left{0};
std::atomic<int> g_failure_errno{0};
std::atomic<int> g_hook_fd{-1};
void (*g_hook)(void *) = nullptr;  // written before g_hook_fd is armed
void *g_hook_arg = nullptr;

std::mutex g_hold_lock;
std::condition_variable g_hold_changed;
bool g_holding = false;
int g_held = -1;    // the number of the call waiting to be stepped, -1 for none
int g_let_go = -1;  // the number of the call last stepped

// Waits while calls are held and call n has not been stepped. True if it was held.
bool wait_until_let_go(int n) {
  std::unique_lock<std::mutex> lock(g_hold_lock);
  if (!g_holding) return false;
  g_held = n;
  g_hold_changed.notify_all();
  g_hold_changed.wait(lock, [n] { return !g_holding || g_let_go == n; });
  g_held = -1;
  return true;
}

void keep_read_set(Record &r, const fd_set *set) {
  for (int word = 0; word < kWords; ++word) {
    uint64_t bits = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if (set != nullptr && FD_ISSET(word * 64 + bit, set)) bits |= uint64_t{1} << bit;
    }
    r.read_set[word].store(bits);
  }
}

// Takes one injected failure if any is left; returns its errno, or 0.
int take_failure() {
  int left = g_failures_left.load();
  while (left > 0) {
    if (g_failures_left.compare_exchange_weak(left, left - 1)) return g_failure_errno.load();
  }
  return 0;
}

// Runs the armed hook if this select reported its descriptor readable.
void run_hook(int result, const fd_set *read_set) {
  const int fd = g_hook_fd.load();
  if (result <= 0 || fd < 0 || read_set == nullptr || !FD_ISSET(fd, read_set)) return;
  int armed = fd;
  if (g_hook_fd.compare_exchange_strong(armed, -1)) g_hook(g_hook_arg);
}

}  // namespace

namespace vexo::test {

int select_calls() { return g_calls.load(); }

SelectCall select_call(int n) {
  const Record &r = g_records[n % kKept];
  SelectCall call = {r.timeout_us.load(), {}, r.result.load(), r.returned.load()};
  FD_ZERO(&call.read_set);
  for (int fd = 0; fd < FD_SETSIZE; ++fd) {
    if (r.read_set[fd / 64].load() & (uint64_t{1} << (fd % 64))) FD_SET(fd, &call.read_set);
  }
  return call;
}

void fail_next_select(int calls, int error) {
  g_failure_errno.store(error);
  g_failures_left.store(calls);
}

void after_select_reports(int fd, void (*hook)(void *), void *arg) {
  g_hook = hook;
  g_hook_arg = arg;
  g_hook_fd.store(fd);
}

void hold_selects(bool on) {
  const std::lock_guard<std::mutex> lock(g_hold_lock);
  g_holding = on;
  g_hold_changed.notify_all();
}

int held_select() {
  std::unique_lock<std::mutex> lock(g_hold_lock);
  g_hold_changed.wait(lock, [] { return g_held != -1; });
  return g_held;
}

int step_select() {
  std::unique_lock<std::mutex> lock(g_hold_lock);
  g_hold_changed.wait(lock, [] { return g_held != -1; });
  const int stepped = g_held;
  g_let_go = stepped;
  g_hold_changed.notify_all();
  g_hold_changed.wait(lock, [stepped] { return g_held != -1 && g_held != stepped; });
  return g_held;
}

}  // namespace vexo::test

extern "C" int select(int nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
                      timeval *timeout) {
  const int n = g_calls.load();
  Record &r = g_records[n % kKept];
  r.returned.store(false);
  r.timeout_us.store(timeout ? timeout->tv_sec * int64_t{1000000} + timeout->tv_usec : -1);
  keep_read_set(r, read_set);
  // Counted once the record is filled: a waiter that sees the count sees the record.
  g_calls.store(n + 1);
  timeval look = {0, 0};
  if (wait_until_let_go(n)) timeout = &look;
  int result;
  if (const int error = take_failure()) {
    errno = error;
    result = -1;
  } else {
    result = NEXT_DEFINITION(select)(nfds, read_set, write_set, except_set, timeout);
  }
  const int saved_errno = errno;
  run_hook(result, read_set);
  r.result.store(result);
  r.returned.store(true);
  errno = saved_errno;
  return result;
}
