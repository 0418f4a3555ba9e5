// tests/support/close_range_seam.cpp: close_range passed through, or failed on request,
// as a kernel before 5.9 answers it. A forked child inherits the setting.

#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "support/next_definition.h"
#include "support/process_seams.h"

namespace {

std::atomic<int> g_close_range_error{0};

}  // namespace

namespace vexo::test {

void fail_close_range(int error) { g_close_range_error.store(error); }

}  // namespace vexo::test

extern "C" int close_range(unsigned first, unsigned last, int flags) noexcept {
  const int error = g_close_range_error.load();
  if (error != 0) {
    errno = error;
    return -1;
  }
  return NEXT_DEFINITION(close_range)(first, last, flags);
}
