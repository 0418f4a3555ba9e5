// util/shell.cpp: vexo_system, a shell command run in a child with no inherited descriptors.
//
// The caller ignores SIGINT and SIGQUIT and blocks SIGCHLD until the child is reaped, so a
// ^C meant for the command does not end the caller and no SIGCHLD handler reaps the child
// first. Dispositions belong to the whole process, so calls that overlap share one
// setting: the first of them saves the dispositions and ignores both signals, the last
// restores them, and every child starts from the saved ones, never from another call's
// temporary SIG_IGN. The caller's handlers never run in the child: fork happens with every
// signal blocked, and the child first sets each handled signal to its default (as exec
// would), then puts the caller's mask back, so a signal that comes before the exec does
// to the child what it would do to the command. Between fork and exec the child calls
// only async-signal-safe functions and allocates nothing; a failed exec ends it with
// _exit: the caller's unwritten stdio buffers, copied by fork, must not be written a
// second time.
//
// Lock: g_signals.lock guards running and the saved dispositions; it is taken with no
// other lock of the library held (core/lock.h).

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vexo/shell.h>

#include "core/lock.h"

namespace vexo::util {
namespace {

struct SharedSignals {
  pthread_mutex_t lock;
  int running;  // calls between saving and restoring the dispositions
  struct sigaction interrupt;
  struct sigaction quit;
};

SharedSignals g_signals = {PTHREAD_MUTEX_INITIALIZER, 0, {}, {}};

void ignore_interrupts() {
  const vexo::core::Locked locked(&g_signals.lock);
  if (g_signals.running++ == 0) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &g_signals.interrupt);
    sigaction(SIGQUIT, &ignore, &g_signals.quit);
  }
}

void restore_interrupts() {
  const vexo::core::Locked locked(&g_signals.lock);
  if (--g_signals.running == 0) {
    sigaction(SIGINT, &g_signals.interrupt, nullptr);
    sigaction(SIGQUIT, &g_signals.quit, nullptr);
  }
}

// close_range(first, ~0U, 0): through the C library where it has the call, otherwise by
// its number (the same on every architecture). Fails with ENOSYS before Linux 5.9.
int close_from(unsigned first) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return close_range(first, ~0U, 0);
#else
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
  return static_cast<int>(syscall(SYS_close_range, first, ~0U, 0));
#endif
}

// A directory entry as getdents64 returns it.
struct DirectoryEntry {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// The descriptor number a /proc/self/fd entry names; -1 for "." and "..".
int descriptor_named(const char *name) {
  if (*name == '\0') return -1;
  int fd = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return -1;
    fd = fd * 10 + (*name - '0');
  }
  return fd;
}

// Closes the open descriptors above 2 that /proc/self/fd lists, reading it into a buffer
// on the stack. Passes again after closing any, as a listing read while descriptors close
// may skip some. False if the directory cannot be opened.
bool close_listed_descriptors() {
  const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char listing[2048];
  bool closed_any;
  do {
    closed_any = false;
    long got;
    while ((got = syscall(SYS_getdents64, dir, listing, sizeof listing)) > 0) {
      for (long at = 0; at < got;) {
        const char *record = listing + at;
        at += reinterpret_cast<const DirectoryEntry *>(record)->length;
        const int fd = descriptor_named(record + offsetof(DirectoryEntry, name));
        if (fd > 2 && fd != dir) {
          close(fd);
          closed_any = true;
        }
      }
    }
  } while (closed_any && lseek(dir, 0, SEEK_SET) == 0);
  close(dir);
  return true;
}

// Leaves only descriptors 0, 1 and 2 open: one call where the kernel has close_range,
// otherwise one close per open descriptor, and without /proc one per possible descriptor.
void close_inherited_descriptors() {
  if (close_from(3) == 0) return;
  if (close_listed_descriptors()) return;
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) close(static_cast<int>(fd));
  }
}

// What exec makes of an action: a handler becomes the default; ignored stays ignored.
bool handled(const struct sigaction &action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return true;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Sets every signal that has a handler to its default action, and SIGINT and SIGQUIT as
// exec would leave the caller's saved actions. Runs with every signal blocked.
void reset_handled_signals() {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action;
    if (signal == SIGINT || signal == SIGQUIT) {
      // Read without the lock: this is the only thread of the child, and the saved
      // actions stay as they are while any call (this child's included) is running.
      action = signal == SIGINT ? g_signals.interrupt : g_signals.quit;
      sigaction(signal, handled(action) ? &fallback : &action, nullptr);
    } else if (sigaction(signal, nullptr, &action) == 0 && handled(action)) {
      sigaction(signal, &fallback, nullptr);
    }
  }
}

[[noreturn]] void run_child(const char *command, const sigset_t &mask) {
  reset_handled_signals();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  close_inherited_descriptors();
  execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  _exit(127);
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int vexo_system(const char *command) {
  sigset_t mask;
  sigset_t child_blocked;
  sigemptyset(&child_blocked);
  sigaddset(&child_blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_blocked, &mask);
  vexo::util::ignore_interrupts();

  // Until the child has set its handled signals to their defaults, none may reach it.
  sigset_t all;
  sigset_t waiting;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &waiting);
  const pid_t child = fork();
  if (child == 0) vexo::util::run_child(command, mask);
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  vexo::util::restore_interrupts();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return child > 0 ? 0 : -1;
}
