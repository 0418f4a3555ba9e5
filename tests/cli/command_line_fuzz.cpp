// tests/cli/command_line_fuzz.cpp: the sandbox and the runner of the command-line fuzzers.
//
// The fuzzer's own namespaces are made once; each run's read-only view of the file systems
// is made in the forked child, which then has the only copy of it, so the fuzzer itself
// still writes its corpus and findings. Between fork and exec the child makes system calls
// only: the fuzzer may have threads of its own.

#include "cli/command_line_fuzz.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "support/prerequisite.h"

namespace vexo::test {
namespace {

constexpr uid_t kNobody = 65534;
// The fuzzer's status when it cannot make the sandbox (not libFuzzer's 77, which is a
// finding).
constexpr int kNotRun = 125;
constexpr int kSandboxFailed = 126;  // the child's status when it could not enter the sandbox
constexpr int kMostArguments = 32;
constexpr size_t kLongestInput = 4096;
constexpr int kSecondsPerRun = 5;
// The folder the sandbox mounts its own file systems on (chosen by pick_staging), and in
// it each run's working directory, a tmpfs of its own.
char g_staging[16];
char g_scratch[32];
char g_home[40];

// The mount points, as the fuzzer's namespace has them once it is made.
constexpr int kMostMounts = 128;
char g_mounts[kMostMounts][256];
int g_mount_count = 0;
int g_null = -1;

char *g_environment[] = {
    const_cast<char *>("PATH=/usr/bin:/bin"),
    const_cast<char *>("LC_ALL=C"),
    g_home,
    const_cast<char *>("ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0"),
    const_cast<char *>("UBSAN_OPTIONS=exitcode=87:halt_on_error=1:print_stacktrace=1"),
    nullptr,
};

[[noreturn]] void cannot_sandbox(const char *what) {
  fprintf(stderr, "command-line fuzzer: %s: %s\n", what, strerror(errno));
  exit(in_ci() ? 1 : kNotRun);
}

void must(bool done, const char *what) {
  if (!done) cannot_sandbox(what);
}

// True when path lies in folder.
bool lies_in(const char *path, const char *folder) {
  const size_t length = strlen(folder);
  return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

// The first of the usual empty folders that holds neither this build nor its sources (a
// tree under /tmp must stay reachable), and the names made from it.
void pick_staging() {
  char here[4096];
  must(getcwd(here, sizeof here) != nullptr, "the working directory");
  for (const char *folder : {"/tmp", "/mnt", "/srv", "/media"}) {
    struct stat info;
    if (lies_in(here, folder) || lies_in(__FILE__, folder) || stat(folder, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      continue;
    }
    snprintf(g_staging, sizeof g_staging, "%s", folder);
    snprintf(g_scratch, sizeof g_scratch, "%s/run", folder);
    snprintf(g_home, sizeof g_home, "HOME=%s", g_scratch);
    return;
  }
  errno = ENOENT;
  cannot_sandbox("a folder for the sandbox's mounts outside the tree");
}

// /dev with only the harmless nodes: a tmpfs made in the staging folder, then moved over
// /dev.
void replace_dev() {
  char staged[32];
  snprintf(staged, sizeof staged, "%s/dev", g_staging);
  must(mkdir(staged, 0755) == 0, "mkdir the staged /dev");
  must(mount("tmpfs", staged, "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755,size=64k") == 0,
       "mount a tmpfs for /dev");
  for (const char *name : {"null", "zero", "full", "urandom"}) {
    char from[32], to[48];
    snprintf(from, sizeof from, "/dev/%s", name);
    snprintf(to, sizeof to, "%s/%s", staged, name);
    const int file = open(to, O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    must(file >= 0, to);
    close(file);
    must(mount(from, to, nullptr, MS_BIND, nullptr) == 0, from);
  }
  must(mount(staged, "/dev", nullptr, MS_MOVE, nullptr) == 0, "move the new /dev");
}

// Mount points from /proc/self/mountinfo (its fifth field; octal escapes decoded).
void read_mounts() {
  FILE *info = fopen("/proc/self/mountinfo", "re");
  must(info != nullptr, "/proc/self/mountinfo");
  char line[4096];
  while (fgets(line, sizeof line, info) != nullptr) {
    char *field = line;
    for (int i = 0; i < 4 && field != nullptr; ++i) {
      field = strchr(field, ' ');
      if (field != nullptr) ++field;
    }
    if (field == nullptr) continue;
    errno = ENOSPC;
    must(g_mount_count < kMostMounts, "too many mounts");
    char *out = g_mounts[g_mount_count];
    size_t length = 0;
    for (const char *in = field; *in != ' ' && *in != '\0' && length + 1 < 256; ++in) {
      if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] != '\0' && in[3] != '\0') {
        out[length++] = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
        in += 3;
      } else {
        out[length++] = *in;
      }
    }
    out[length] = '\0';
    ++g_mount_count;
  }
  fclose(info);
}

void child_fails(const char *what) {
  const char prefix[] = "sandbox: cannot ";
  if (write(2, prefix, sizeof prefix - 1) < 0 || write(2, what, strlen(what)) < 0 ||
      write(2, "\n", 1) < 0) {
  }
  _exit(kSandboxFailed);
}

// In the forked child: a read-only view of everything but the scratch folder, then nobody
// with only CAP_NET_RAW, then the tool.
[[noreturn]] void run_child(const char *tool, char *const argv[], int error_pipe) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (dup2(g_null, 0) < 0 || dup2(g_null, 1) < 0 || dup2(error_pipe, 2) < 0) _exit(kSandboxFailed);
  if (unshare(CLONE_NEWNS) != 0) child_fails("unshare the mounts");
  for (int i = 0; i < g_mount_count; ++i) {
    // A mount point that no path reaches any more (those of the old /dev) needs nothing.
    if (mount(nullptr, g_mounts[i], nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0 &&
        errno != ENOENT) {
      child_fails(g_mounts[i]);
    }
  }
  if (mount("tmpfs", g_scratch, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0777,size=16m") != 0 ||
      chdir(g_scratch) != 0) {
    child_fails("make the scratch folder");
  }
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (prctl(PR_SET_KEEPCAPS, 1) != 0 || syscall(SYS_setgroups, 0, nullptr) != 0 ||
      syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
      syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0 || getuid() != kNobody ||
      geteuid() != kNobody) {
    child_fails("become nobody");
  }
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  caps[0].effective = caps[0].permitted = caps[0].inheritable = 1u << CAP_NET_RAW;
  // Without raw sockets the tool still runs; only its ARP probe fails sooner.
  if (syscall(SYS_capset, &header, caps) == 0) {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0);
  }
  execve(tool, argv, g_environment);
  child_fails("execute the tool");
  _exit(kSandboxFailed);
}

int64_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Reads the tool's standard error until it closes or the run's time is up (then the tool
// is killed and false returned). Keeps the first errors_size - 1 bytes.
bool collect_errors(pid_t child, int error_pipe, char *errors, size_t errors_size) {
  const int64_t deadline = monotonic_ms() + kSecondsPerRun * 1000;
  size_t kept = 0;
  for (;;) {
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) {
      kill(child, SIGKILL);
      errors[kept] = '\0';
      return false;
    }
    pollfd wait = {error_pipe, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(error_pipe, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t take = std::min(static_cast<size_t>(got), errors_size - 1 - kept);
    memcpy(errors + kept, chunk, take);
    kept += take;
  }
  errors[kept] = '\0';
  return true;
}

void print_command_line(const char *tool, char *const argv[]) {
  fprintf(stderr, "command line: %s", tool);
  for (int i = 1; argv[i] != nullptr; ++i) {
    fputs(" '", stderr);
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(argv[i]); *c; ++c) {
      if (*c == '\'' || *c == '\\' || *c < 0x20 || *c >= 0x7F) {
        fprintf(stderr, "\\x%02x", *c);
      } else {
        fputc(*c, stderr);
      }
    }
    fputc('\'', stderr);
  }
  fputc('\n', stderr);
}

}  // namespace

void enter_command_line_sandbox() {
  errno = EPERM;
  must(geteuid() == 0, "the sandbox needs root");
  must(unshare(CLONE_NEWNET | CLONE_NEWNS) == 0, "unshare the network and the mounts");
  must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make the mounts private");
  pick_staging();
  must(mount("tmpfs", g_staging, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=1m") == 0,
       "mount a tmpfs for the sandbox");
  replace_dev();
  must(mkdir(g_scratch, 0755) == 0, "mkdir the scratch folder");
  read_mounts();
  g_null = open("/dev/null", O_RDWR | O_CLOEXEC);
  must(g_null >= 0, "/dev/null");
}

void run_command_line(const char *tool, const uint8_t *data, size_t size) {
  static char text[kLongestInput + 1];
  size = std::min(size, kLongestInput);
  memcpy(text, data, size);
  text[size] = '\0';
  char *argv[kMostArguments + 2];
  int argc = 0;
  argv[argc++] = const_cast<char *>(tool);
  for (size_t at = 0; at < size && argc <= kMostArguments;) {
    argv[argc++] = text + at;
    at += strlen(text + at) + 1;
  }
  argv[argc] = nullptr;

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) abort();
  const pid_t child = fork();
  if (child < 0) abort();
  if (child == 0) run_child(tool, argv, error_pipe[1]);
  close(error_pipe[1]);
  static char errors[64 * 1024];
  const bool ended = collect_errors(child, error_pipe[0], errors, sizeof errors);
  close(error_pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return;  // asked to wait longer than a run may take
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSandboxFailed &&
      strncmp(errors, "sandbox: ", 9) == 0) {
    // Not a finding of the tool's: ended at once, leaving no test unit behind.
    fputs(errors, stderr);
    fflush(stderr);
    _exit(1);
  }
  // A sanitizer's report ends the tool with its own status (g_environment): judging the
  // status catches it. (Searching standard error would teach the fuzzer the very words,
  // and the tool repeats its arguments there.)
  if (WIFEXITED(status) && WEXITSTATUS(status) <= 2) return;
  print_command_line(tool, argv);
  if (WIFEXITED(status)) {
    fprintf(stderr, "exit status %d\n", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    fprintf(stderr, "ended by signal %d\n", WTERMSIG(status));
  }
  fprintf(stderr, "standard error:\n%s\n", errors);
  abort();
}

}  // namespace vexo::test
