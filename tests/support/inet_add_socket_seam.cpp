// tests/support/inet_add_socket_seam.cpp: the loop's inet_add_socket passed through, the
// last registration kept, and a hook the test may run just before each registration.
//
// A link-time seam: the library binds its calls to its own functions inside itself, so a
// suite that uses this seam links the library's objects (vexo_add_test OBJECTS) with
// -Wl,--wrap=inet_add_socket, which sends the subsystems' calls here and this seam's call
// of __real_inet_add_socket on to the loop. A suite sees which descriptor and callback a
// subsystem handed to the loop.

#include <atomic>

#include <vexo/inet.h>

#include "support/seams.h"

namespace {

std::atomic<int> g_fd{-1};
std::atomic<inet_socket_cb> g_callback{nullptr};
std::atomic<void (*)(int)> g_before_add{nullptr};

}  // namespace

namespace vexo::test {

SocketWatch last_socket_watch() { return {g_fd.load(), g_callback.load()}; }

void before_add_socket(void (*hook)(int fd)) { g_before_add.store(hook); }

}  // namespace vexo::test

extern "C" int __real_inet_add_socket(int fd, inet_socket_cb callback,
                                      inet_pre_select_cb pre_select,
                                      inet_post_select_cb post_select);

extern "C" int __wrap_inet_add_socket(int fd, inet_socket_cb callback,
                                      inet_pre_select_cb pre_select,
                                      inet_post_select_cb post_select) {
  if (void (*hook)(int) = g_before_add.load()) hook(fd);
  const int handle = __real_inet_add_socket(fd, callback, pre_select, post_select);
  if (handle >= 0) {
    g_callback.store(callback);
    g_fd.store(fd);
  }
  return handle;
}
