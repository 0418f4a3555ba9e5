// inet/loop.cpp: the loop's state, its set-up, and adding and deleting entries.
//
// Deleting only marks an entry (callback NULL); the loop thread unlinks and frees marked
// entries as it meets them in its walks. So no operation frees memory that a running walk
// may still use, and a callback may add or delete anything, its own entry included.
// Each list keeps a set of its entries' handles (inet/handle_set.h), so checking a new
// handle costs the same among ten timers or ten thousand; a handle leaves the set only
// when the loop reaps its entry.
//
// The wake-up socket: bound to "/tmp/inet_triger_<pid>" for anyone to send to, while the
// library's own wake-ups go through a second socket connected to it at set-up, so they
// survive the file's removal. At most one wake-up is outstanding: a timer add that finds
// one on its way sends none, since the loop wakes and computes its wait afresh anyway,
// with that timer among the rest; no timer fires at another time for it.
//
// Timers are added to incoming under the intake lock, never under the loop's lock, so an
// add does not wait while a pass walks the timers (inet/loop_state.h).
//
// Retiring a watcher deletes it and hands its descriptor to the loop, which closes it at
// once unless its select may be waiting on it: then the entry keeps the descriptor, the
// retire wakes the loop, and the loop closes it when it reaps the entry, right after that
// select.
//
// Lock: the loop's lock and the intake lock (inet/loop_state.h), in the library's lock
// order (core/lock.h). Because callbacks run under the loop's lock and deletion takes it,
// once inet_del_timer or inet_del_socket returns, that entry's callback never starts again.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vexo/sysutil.h>

#include "core/alloc.h"
#include "core/descriptor.h"
#include "core/list_walk.h"
#include "core/lock.h"
#include "inet/loop_interface.h"
#include "inet/loop_state.h"
#include "list/link.h"

namespace vexo::inet {
namespace {

constinit State g_state;

bool initialised() { return g_state.initialised.load(std::memory_order_acquire) != 0; }

// Allocates an entry and gives it a handle unique within its list, deleted-but-unreaped
// entries included: the entry's address bits XOR a fresh random() draw, drawn again while
// taken. The handle joins the list's set; nullptr when memory runs out (nothing changed).
template <typename Entry>
Entry *new_entry(HandleSet &handles) {
  if (!handles.reserve_one()) return nullptr;
  auto *entry = static_cast<Entry *>(vexo::core::allocate_zeroed(sizeof(Entry)));
  if (entry == nullptr) return nullptr;
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)) & 0x7FFFFFFFu;
  // Both operands are below 2^31 (random() gives 0 to 2^31 - 1): the handle is never negative.
  int handle;
  do {
    handle = static_cast<int>(base ^ static_cast<uint32_t>(random()));
  } while (!handles.insert_if_absent(handle));
  entry->handle = handle;
  return entry;
}

// The entry of list that has handle, a deleted one included until it is reaped; nullptr
// if there is none.
template <typename Entry>
Entry *find_by_handle(list_head &list, int handle) {
  return core::find_entry<Entry>(list, [&](const Entry &entry) { return entry.handle == handle; });
}

sockaddr_un wakeup_address() {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, g_state.wakeup_path, sizeof g_state.wakeup_path);
  return addr;
}

// Called after the new timer is in incoming. The loop clears the flag before it takes
// incoming (under the intake lock), so an add that finds the flag set either came before
// that take, and its timer goes with it, or came after another add had set the flag anew
// and sent a wake-up that will bring the loop round again. The order comes from the
// intake lock; the flag itself needs only to be one word that one add at a time sets.
void wake_loop() {
  if (g_state.wakeup_pending.load(std::memory_order_relaxed)) return;
  if (g_state.wakeup_pending.exchange(true, std::memory_order_relaxed)) return;
  if (g_state.wakeup_send_fd < 0) return;
  // A full socket drops the byte, and the loop is awake anyway.
  (void)send(g_state.wakeup_send_fd, " ", 1, 0);
}

// The timer with handle, in the list or still in incoming (a deleted one included until
// it is reaped); nullptr if there is none. The caller holds the loop's lock.
Timer *find_timer(int handle) {
  if (Timer *timer = find_by_handle<Timer>(g_state.timers, handle)) return timer;
  const vexo::core::Locked intake(&g_state.intake_lock);
  return find_by_handle<Timer>(g_state.incoming, handle);
}

// A datagram socket off descriptor 0, which the loop never waits on; -1 on failure.
int unix_socket_above_zero() { return core::off_descriptor_zero(socket(AF_UNIX, SOCK_DGRAM, 0)); }

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Opens a non-blocking datagram socket off descriptor 0 into fd; says what failed and
// returns false on failure (fd then holds a descriptor to close, or -1).
bool open_wakeup_end(int &fd) {
  fd = unix_socket_above_zero();
  if (fd < 0) {
    printf("create sock failed!\n");
    return false;
  }
  if (!set_nonblocking(fd)) {
    printf("udp set nonblock socket failed!\n");
    return false;
  }
  return true;
}

// True when addr names a socket file that nothing is bound to (a connect is refused): one
// left by an earlier process with our process id. A socket that a live process holds, or
// a file of another kind, is never taken for stale.
bool is_stale_socket_file(const sockaddr_un &addr) {
  struct stat file;
  if (lstat(addr.sun_path, &file) != 0 || !S_ISSOCK(file.st_mode)) return false;
  const int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  const bool refused =
      connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
      errno == ECONNREFUSED;
  close(probe);
  return refused;
}

bool bind_wakeup_path(int fd, const sockaddr_un &addr) {
  const auto *address = reinterpret_cast<const sockaddr *>(&addr);
  if (bind(fd, address, sizeof addr) == 0) return true;
  if (errno != EADDRINUSE || !is_stale_socket_file(addr)) return false;
  unlink(addr.sun_path);
  return bind(fd, address, sizeof addr) == 0;
}

// The loop waits on a socket bound to the path, which other processes may send to; the
// library's own wake-ups go through a second socket connected to the first once, here, so
// they keep working if the file is removed later.
int open_wakeup_sockets() {
  if (!open_wakeup_end(g_state.wakeup_fd)) return -1;
  const sockaddr_un addr = wakeup_address();
  if (!bind_wakeup_path(g_state.wakeup_fd, addr)) {
    printf("udp set bind socket failed!\n");
    return -1;
  }
  if (!open_wakeup_end(g_state.wakeup_send_fd)) return -1;
  if (connect(g_state.wakeup_send_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) !=
      0) {
    printf("udp set connect socket failed!\n");
    return -1;
  }
  return 0;
}

void close_wakeup_socket(int &fd) {
  if (fd == -1) return;
  close(fd);
  fd = -1;
}

}  // namespace

State &state() { return g_state; }

pthread_mutex_t *loop_lock() { return initialised() ? &g_state.lock : nullptr; }

}  // namespace vexo::inet

using namespace vexo::inet;

extern "C" VEXO_API int inet_init(void) {
  if (initialised()) {
    printf("inetd has been initialized.\n");
    return 0;
  }
  INIT_LIST_HEAD(&g_state.sockets);
  INIT_LIST_HEAD(&g_state.timers);
  INIT_LIST_HEAD(&g_state.incoming);
  vexo::core::init_recursive(&g_state.lock);
  g_state.initialised.store(1, std::memory_order_release);

  snprintf(g_state.wakeup_path, sizeof g_state.wakeup_path, "/tmp/inet_triger_%d", getpid());
  if (open_wakeup_sockets() == 0) return 0;
  close_wakeup_socket(g_state.wakeup_fd);
  close_wakeup_socket(g_state.wakeup_send_fd);
  printf("init timer_triger_fd error.\n");
  return -1;
}

namespace vexo::inet {
namespace {

// Both add functions in one body, inlined into each: neither calls the other through the
// library's exported entry.
inline int add_timer(inet_timer_cb callback, void *arg, uint64_t interval_ms, int mode) {
  if (interval_ms == 0 || callback == nullptr) return -1;
  // Longer intervals would wrap the period or the deadline in microseconds.
  if (interval_ms > INET_TIMER_MAX_MS) return -1;
  if (mode != INET_TIMER_PERIODIC && mode != INET_TIMER_ONESHOT) return -1;
  if (!initialised()) return -1;

  int handle;
  {
    const vexo::core::Locked intake(&g_state.intake_lock);
    auto *timer = new_entry<Timer>(g_state.timer_handles);
    if (timer == nullptr) return -1;
    timer->interval_ms = interval_ms;
    timer->mode = mode;
    timer->callback = callback;
    timer->arg = arg;
    timer->deadline_us = static_cast<uint64_t>(vexo_get_us()) + interval_ms * 1000;
    link_between(&timer->node, &g_state.incoming, g_state.incoming.next);  // at the front
    handle = timer->handle;  // once the lock is released the entry is the loop's
  }
  wake_loop();
  return handle;
}

}  // namespace
}  // namespace vexo::inet

extern "C" VEXO_API int inet_add_high_precision_timer(inet_timer_cb callback, void *arg,
                                                      uint64_t interval_ms, int mode) {
  return add_timer(callback, arg, interval_ms, mode);
}

extern "C" VEXO_API int inet_add_timer(inet_timer_cb callback, void *arg, uint32_t seconds,
                                       int mode) {
  return add_timer(callback, arg, static_cast<uint64_t>(seconds) * 1000, mode);
}

extern "C" VEXO_API int inet_del_timer(int handle) {
  if (!initialised()) return -1;
  const vexo::core::Locked locked(&g_state.lock);
  Timer *timer = find_timer(handle);
  if (timer == nullptr) return -1;
  timer->callback = nullptr;
  return 0;
}

extern "C" VEXO_API int inet_add_socket(int fd, inet_socket_cb callback,
                                        inet_pre_select_cb pre_select,
                                        inet_post_select_cb post_select) {
  if (callback == nullptr || fd < 0) return -1;
  // A descriptor outside the select sets could never be watched.
  if (fd >= FD_SETSIZE) return -1;
  if (!initialised()) return -1;

  const vexo::core::Locked locked(&g_state.lock);
  if (vexo::core::find_entry<Socket>(g_state.sockets,
                                     [&](const Socket &s) { return s.fd == fd; }) != nullptr) {
    printf("inet_add_socket():sock %d add failed, duplicate.\n", fd);
    return -1;
  }
  auto *watcher = new_entry<Socket>(g_state.socket_handles);
  if (watcher == nullptr) return -1;
  watcher->fd = fd;
  watcher->callback = callback;
  watcher->pre_select = pre_select;
  watcher->post_select = post_select;
  list_add(&watcher->node, &g_state.sockets);
  return watcher->handle;
}

extern "C" VEXO_API int inet_del_socket(int handle) {
  if (!initialised()) return -1;
  const vexo::core::Locked locked(&g_state.lock);
  Socket *watcher = find_by_handle<Socket>(g_state.sockets, handle);
  if (watcher == nullptr) return -1;
  // A watcher deleted already keeps what it has: a retired one, the descriptor to close.
  if (watcher->callback != nullptr) {
    watcher->fd = -1;
    watcher->callback = nullptr;
  }
  return 0;
}

namespace vexo::inet {

void retire_socket(int handle, int fd) {
  if (handle == -1 || !initialised()) {  // not watched: in no set of the loop's
    if (fd > 0) close(fd);
    return;
  }
  const vexo::core::Locked locked(&g_state.lock);
  Socket *watcher = find_by_handle<Socket>(g_state.sockets, handle);
  if (watcher != nullptr) {
    watcher->fd = -1;
    watcher->callback = nullptr;
  }
  if (fd <= 0) return;
  if (watcher != nullptr && g_state.sets_in_use) {
    // Closed when the loop reaps the entry, right after its select, which the wake-up ends
    // at once. A wake-up that finds one outstanding sends none: that one was sent after
    // this iteration cleared the flag, so it is still unread and ends the select as well.
    watcher->fd = fd;
    wake_loop();
    return;
  }
  close(fd);
}

}  // namespace vexo::inet
