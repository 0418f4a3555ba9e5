// util/shell.cpp: vexo_system, a shell command run in a child with no inherited descriptors.
//
// The caller ignores SIGINT and SIGQUIT and blocks SIGCHLD until the child is reaped, so a
// ^C meant for the command does not end the caller and no SIGCHLD handler reaps the child
// first. The child puts the caller's settings back before exec. Between fork and exec the
// child calls only async-signal-safe functions, and a failed exec ends it with _exit: the
// caller's unwritten stdio buffers, copied by fork, must not be written a second time.

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vexo/shell.h>

namespace vexo::util {
namespace {

struct SavedSignals {
  sigset_t mask;
  struct sigaction interrupt;
  struct sigaction quit;
};

void restore(const SavedSignals &saved) {
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
  sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

[[noreturn]] void run_child(const char *command, const SavedSignals &saved) {
  restore(saved);
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) close(static_cast<int>(fd));
  }
  execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  _exit(127);
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int vexo_system(const char *command) {
  vexo::util::SavedSignals saved;
  sigset_t child_blocked;
  sigemptyset(&child_blocked);
  sigaddset(&child_blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_blocked, &saved.mask);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved.interrupt);
  sigaction(SIGQUIT, &ignore, &saved.quit);

  const pid_t child = fork();
  if (child == 0) vexo::util::run_child(command, saved);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  vexo::util::restore(saved);
  return child > 0 ? 0 : -1;
}
