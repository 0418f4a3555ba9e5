// ratelimit.cpp: the kernel's rate limit for messages, per call site, on the test
// kernel's clock.
//
// A call site prints at most 10 messages in a window of 5 s that its first message
// opens; the first call after the window has closed opens a new one and, when messages
// were dropped in the old one, first logs "<function>: <n> callbacks suppressed" at
// warning level, as the kernel does with its defaults.
//
// Lock: one mutex for every call site's window; printk's own lock is taken under it.
#include <mutex>

#include "../kernel_control.h"

namespace {

constexpr int64_t kIntervalNs = 5'000'000'000;
constexpr int kBurst = 10;
// At warning level: the level prefix is SOH (\001) and the digit 4.
constexpr char kSuppressed[] = "\0014%s: %d callbacks suppressed\n";

std::mutex &windows_lock() {
  static std::mutex *instance = new std::mutex();
  return *instance;
}

}  // namespace

using namespace tiltpan::platform;

extern "C" int tp_ratelimit_pass(tp_ratelimit *site, const char *function) {
  const int64_t now = clock_now_ns();
  std::lock_guard guard(windows_lock());
  if (!site->tp_open) {
    site->tp_open = 1;
    site->tp_begin_ns = now;
  }
  if (now > site->tp_begin_ns + kIntervalNs) {
    if (site->tp_missed) printk(kSuppressed, function, site->tp_missed);
    site->tp_missed = 0;
    site->tp_printed = 0;
    site->tp_begin_ns = now;
  }
  if (site->tp_printed < kBurst) {
    ++site->tp_printed;
    return 1;
  }
  ++site->tp_missed;
  return 0;
}
