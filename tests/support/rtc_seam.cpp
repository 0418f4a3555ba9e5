// tests/support/rtc_seam.cpp: the RTC device nodes and their time ioctls, stood in for.
//
// open of "/dev/rtc", "/dev/rtc0" or "/dev/misc/rtc" never reaches a real node: it fails as
// told, or hands out a descriptor of /dev/null that the ioctl seam then treats as the RTC,
// holding one time record. Every other open and close goes on to the libc, every other ioctl
// straight to the kernel. The close seam notes when a handed-out descriptor is closed, so a
// test sees a leak.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "support/next_definition.h"
#include "support/time_seams.h"

namespace {

constexpr const char *kNodes[] = {"/dev/rtc", "/dev/rtc0", "/dev/misc/rtc"};

std::mutex g_lock;
std::map<std::string, int> g_node_errors;  // path -> error of its open, 0 for "opens"
std::vector<vexo::test::RtcOpen> g_opens;
std::vector<vexo::test::RtcIoctl> g_ioctls;
int g_ioctl_error = 0;
rtc_time g_time = {};

bool is_rtc_node(const char *path) {
  for (const char *node : kNodes) {
    if (strcmp(path, node) == 0) return true;
  }
  return false;
}

struct HandedOut {
  int fd;
  bool closed;
};
std::vector<HandedOut> g_handed_out;

HandedOut *stand_in(int fd) {
  for (auto &record : g_handed_out) {
    if (record.fd == fd && !record.closed) return &record;
  }
  return nullptr;
}

int open_node(const char *path, int flags) {
  const bool probe = vexo::test::g_seam_probe && vexo::test::g_seam_probe();
  std::lock_guard<std::mutex> guard(g_lock);
  const auto found = g_node_errors.find(path);
  const int error = found == g_node_errors.end() ? ENOENT : found->second;
  int fd = -1;
  if (error == 0) fd = openat(AT_FDCWD, "/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
  g_opens.push_back({path, flags & O_ACCMODE, flags, fd, probe});
  if (fd < 0) {
    errno = error;
    return -1;
  }
  g_handed_out.push_back({fd, false});
  return fd;
}

}  // namespace

namespace vexo::test {

void rtc_reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (const auto &record : g_handed_out) {
    if (!record.closed) NEXT_DEFINITION(close)(record.fd);
  }
  g_handed_out.clear();
  g_node_errors.clear();
  g_opens.clear();
  g_ioctls.clear();
  g_ioctl_error = 0;
  g_time = {};
}

void rtc_node_opens(const char *path, int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_node_errors[path] = error;
}

void rtc_ioctls_fail_with(int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_ioctl_error = error;
}

void rtc_store(const rtc_time &time) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_time = time;
}

rtc_time rtc_stored() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_time;
}

std::vector<RtcOpen> rtc_opens() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_opens;
}

std::vector<RtcIoctl> rtc_ioctls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_ioctls;
}

int rtc_open_descriptors() {
  std::lock_guard<std::mutex> guard(g_lock);
  int open = 0;
  for (const auto &record : g_handed_out) open += !record.closed;
  return open;
}

}  // namespace vexo::test

// With 64-bit file offsets the header names this open64, the symbol the library then calls.
extern "C" int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (is_rtc_node(path)) return open_node(path, flags);
  return openat(AT_FDCWD, path, flags, mode);
}

// Under 64-bit time on a 32-bit libc the header names this __ioctl_time64.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void *argument = va_arg(args, void *);
  va_end(args);

  const bool probe = vexo::test::g_seam_probe && vexo::test::g_seam_probe();
  std::unique_lock<std::mutex> guard(g_lock);
  if (stand_in(fd) == nullptr) {
    guard.unlock();
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
  }
  g_ioctls.push_back({fd, request, probe});
  if (g_ioctl_error != 0) {
    errno = g_ioctl_error;
    return -1;
  }
  if (request == RTC_SET_TIME) {
    memcpy(&g_time, argument, sizeof g_time);
    return 0;
  }
  if (request == RTC_RD_TIME) {
    memcpy(argument, &g_time, sizeof g_time);
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

extern "C" int close(int fd) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (HandedOut *record = stand_in(fd)) record->closed = true;
  }
  return NEXT_DEFINITION(close)(fd);
}
