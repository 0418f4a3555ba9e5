// inet/loop.cpp: the loop's state, its set-up, and adding and deleting entries.
//
// Deleting only marks an entry (callback NULL); the loop thread unlinks and frees marked
// entries as it meets them in its walks. So no operation frees memory that a running walk
// may still use, and a callback may add or delete anything, its own entry included.
//
// Lock order: the loop's lock comes before every lock a callback takes. The loop thread
// holds it while it runs callbacks, and a client that calls into the loop while holding a
// lock of its own takes the loop's lock first (inet/loop_lock.h). Because callbacks run
// under the lock and deletion takes it, once inet_del_timer or inet_del_socket returns,
// that entry's callback never starts again.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vexo/sysutil.h>

#include "core/alloc.h"
#include "inet/loop_lock.h"
#include "inet/loop_state.h"

namespace vexo::inet {
namespace {

State g_state{{}, {}, {0}, {}, {}, -1, {}};

bool initialised() { return g_state.initialised.load(std::memory_order_acquire) != 0; }

template <typename Entry>
bool handle_taken(list_head *list, int handle) {
  for (list_head *link = list->next; link != list; link = link->next) {
    if (reinterpret_cast<Entry *>(link)->handle == handle) return true;
  }
  return false;
}

// Handles are unique within their own list, deleted-but-unreaped entries included.
template <typename Entry>
int next_handle(list_head *list, const Entry *entry) {
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)) & 0x7FFFFFFFu;
  for (;;) {
    const int handle = static_cast<int>(base ^ static_cast<uint32_t>(random()));
    if (handle != -1 && !handle_taken<Entry>(list, handle)) return handle;
  }
}

sockaddr_un wakeup_address() {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, g_state.wakeup_path, sizeof g_state.wakeup_path);
  return addr;
}

void send_wakeup() {
  if (g_state.wakeup_fd < 0) return;
  const sockaddr_un addr = wakeup_address();
  // A full socket drops the byte, and the loop is awake anyway.
  (void)sendto(g_state.wakeup_fd, " ", 1, 0, reinterpret_cast<const sockaddr *>(&addr),
               sizeof addr);
}

int open_wakeup_socket() {
  g_state.wakeup_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (g_state.wakeup_fd < 0) {
    printf("create sock failed!\n");
    return -1;
  }
  const int flags = fcntl(g_state.wakeup_fd, F_GETFL);
  if (fcntl(g_state.wakeup_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    printf("udp set nonblock socket failed!\n");
    return -1;
  }
  const sockaddr_un addr = wakeup_address();
  if (bind(g_state.wakeup_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
    printf("udp set bind socket failed!\n");
    return -1;
  }
  return 0;
}

}  // namespace

State &state() { return g_state; }

bool lock_loop() {
  if (!initialised()) return false;
  pthread_mutex_lock(&g_state.lock);
  return true;
}

void unlock_loop() { pthread_mutex_unlock(&g_state.lock); }

}  // namespace vexo::inet

using namespace vexo::inet;

extern "C" VEXO_API int inet_init(void) {
  if (initialised()) {
    printf("inetd has been initialized.\n");
    return 0;
  }
  INIT_LIST_HEAD(&g_state.sockets);
  INIT_LIST_HEAD(&g_state.timers);
  pthread_mutexattr_init(&g_state.lock_attr);
  pthread_mutexattr_settype(&g_state.lock_attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&g_state.lock, &g_state.lock_attr);
  g_state.initialised.store(1, std::memory_order_release);

  snprintf(g_state.wakeup_path, sizeof g_state.wakeup_path, "/tmp/inet_triger_%d", getpid());
  if (open_wakeup_socket() == 0) return 0;
  if (g_state.wakeup_fd != -1) {
    close(g_state.wakeup_fd);
    g_state.wakeup_fd = -1;
  }
  printf("init timer_triger_fd error.\n");
  return -1;
}

extern "C" VEXO_API int inet_add_high_precision_timer(inet_timer_cb callback, void *arg,
                                                      uint64_t interval_ms, int mode) {
  if (interval_ms == 0 || callback == nullptr) return -1;
  if (mode != INET_TIMER_PERIODIC && mode != INET_TIMER_ONESHOT) return -1;
  if (!initialised()) return -1;

  Locked locked;
  auto *timer = static_cast<Timer *>(vexo::core::allocate_zeroed(sizeof(Timer)));
  if (timer == nullptr) return -1;
  timer->handle = next_handle(&g_state.timers, timer);
  timer->interval_ms = interval_ms;
  timer->mode = mode;
  timer->callback = callback;
  timer->arg = arg;
  timer->deadline_us = static_cast<uint64_t>(vexo_get_us()) + interval_ms * 1000;
  list_add(&timer->node, &g_state.timers);
  send_wakeup();
  return timer->handle;
}

extern "C" VEXO_API int inet_add_timer(inet_timer_cb callback, void *arg, uint32_t seconds,
                                       int mode) {
  return inet_add_high_precision_timer(callback, arg, static_cast<uint64_t>(seconds) * 1000, mode);
}

extern "C" VEXO_API int inet_del_timer(int handle) {
  if (!initialised()) return -1;
  Locked locked;
  for (list_head *link = g_state.timers.next; link != &g_state.timers; link = link->next) {
    Timer *timer = timer_of(link);
    if (timer->handle == handle) {
      timer->callback = nullptr;
      return 0;
    }
  }
  return -1;
}

extern "C" VEXO_API int inet_add_socket(int fd, inet_socket_cb callback,
                                        inet_pre_select_cb pre_select,
                                        inet_post_select_cb post_select) {
  if (callback == nullptr || fd < 0) return -1;
  // A descriptor outside the select sets could never be watched.
  if (fd >= FD_SETSIZE) return -1;
  if (!initialised()) return -1;

  Locked locked;
  for (list_head *link = g_state.sockets.next; link != &g_state.sockets; link = link->next) {
    if (socket_of(link)->fd == fd) {
      printf("inet_add_socket():sock %d add failed, duplicate.\n", fd);
      return -1;
    }
  }
  auto *watcher = static_cast<Socket *>(vexo::core::allocate_zeroed(sizeof(Socket)));
  if (watcher == nullptr) return -1;
  watcher->handle = next_handle(&g_state.sockets, watcher);
  watcher->fd = fd;
  watcher->callback = callback;
  watcher->pre_select = pre_select;
  watcher->post_select = post_select;
  list_add(&watcher->node, &g_state.sockets);
  return watcher->handle;
}

extern "C" VEXO_API int inet_del_socket(int handle) {
  if (!initialised()) return -1;
  Locked locked;
  for (list_head *link = g_state.sockets.next; link != &g_state.sockets; link = link->next) {
    Socket *watcher = socket_of(link);
    if (watcher->handle == handle) {
      watcher->fd = -1;
      watcher->callback = nullptr;
      return 0;
    }
  }
  return -1;
}
