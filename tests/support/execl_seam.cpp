// tests/support/execl_seam.cpp: execl that can be told to fail, or to run a hook first;
// otherwise it runs execv with the same arguments.

#include <errno.h>
#include <stdarg.h>
#include <unistd.h>

#include <atomic>

#include "support/process_seams.h"

namespace {

std::atomic<int> g_execl_error{0};
std::atomic<void (*)()> g_before{nullptr};

}  // namespace

namespace vexo::test {

void fail_execl(int error) { g_execl_error.store(error); }

void before_execl(void (*hook)()) { g_before.store(hook); }

}  // namespace vexo::test

extern "C" int execl(const char *path, const char *arg, ...) noexcept {
  if (void (*hook)() = g_before.load()) hook();
  if (const int error = g_execl_error.load(); error != 0) {
    errno = error;
    return -1;
  }
  char *argv[64];
  int count = 0;
  va_list args;
  va_start(args, arg);
  for (const char *next = arg; next != nullptr && count < 63; next = va_arg(args, const char *)) {
    argv[count++] = const_cast<char *>(next);
  }
  va_end(args);
  argv[count] = nullptr;
  return execv(path, argv);
}
