// Event loop wake-up socket: set up with descriptor 0 free, with its file removed after
// set-up, and with a file already at its path (stale, held by a live process, or not a
// socket).
//
// Each case runs in a child process of its own, whose process id names the path: the
// parent prepares the path for that id, then lets the child set up and run its loop. A
// wake-up works when a timer added during an idle wait of 1 s ends that wait at once
// (select returns 1, not 0 for a time-out).

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "inet/loop_fixture.h"

namespace vexo::test {
namespace {

enum class AtPath { nothing, stale_socket, live_socket, plain_file };

struct Case {
  const char *name;
  bool close_stdin;     // descriptor 0 is free when the child sets up
  AtPath at_path;       // what the parent leaves at the child's path
  bool remove_after;    // the child removes the file once set up
  bool set_up;          // inet_init returns 0 and wake-ups end waits
  const char *printed;  // by inet_init
};

sockaddr_un path_of(pid_t pid) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/inet_triger_%d", pid);
  return addr;
}

void never(void *) {}

// The child's part; returns what went wrong, empty when nothing did.
std::string run_child(const Case &c) {
  char out_name[] = "/tmp/vexo-wakeup-out-XXXXXX";
  const int out = mkstemp(out_name);
  const int saved_stdout = dup(1);
  fflush(stdout);
  dup2(out, 1);
  if (c.close_stdin) close(0);
  const int init = inet_init();
  const bool zero_taken = fcntl(0, F_GETFD) != -1;
  fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  char printed[256] = {};
  (void)pread(out, printed, sizeof printed - 1, 0);
  close(out);
  unlink(out_name);

  std::string faults;
  if (printed != std::string(c.printed)) faults += "printed \"" + std::string(printed) + "\"; ";
  if (init != (c.set_up ? 0 : -1)) faults += "inet_init gave " + std::to_string(init) + "; ";
  if (c.close_stdin && zero_taken) faults += "descriptor 0 taken; ";
  if (!c.set_up) return faults;
  if (c.remove_after && unlink(path_of(getpid()).sun_path) != 0) faults += "no file; ";

  std::thread([] { inet_start_loop(); }).detach();
  int idle = -1;
  if (!eventually([&] {
        const int n = select_calls();
        if (n == 0 || select_call(n - 1).returned || select_call(n - 1).timeout_us != 1000000) {
          return false;
        }
        idle = n - 1;
        return true;
      })) {
    return faults + "the loop never waited idle; ";
  }
  const SelectCall waiting = select_call(idle);
  int watched = 0;
  for (int fd = 0; fd < FD_SETSIZE; ++fd) watched += FD_ISSET(fd, &waiting.read_set) ? 1 : 0;
  if (watched != 1 || FD_ISSET(0, &waiting.read_set)) {
    faults += "the wait is not on one wake-up descriptor above 0; ";
  }
  if (inet_add_timer(never, nullptr, 3600, INET_TIMER_ONESHOT) < 0) faults += "timer refused; ";
  if (!eventually([&] { return select_call(idle).returned; })) return faults + "wait never ended; ";
  if (select_call(idle).result != 1) faults += "the wait timed out instead of waking; ";
  return faults;
}

class WakeupSocket : public testing::TestWithParam<Case> {};

TEST_P(WakeupSocket, SetsUpAndWakes) {
  const Case &c = GetParam();
  int go[2], report[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    close(go[1]);
    close(report[0]);
    if (read(go[0], &byte, 1) != 1) _exit(1);
    const std::string faults = run_child(c);
    (void)!write(report[1], faults.data(), faults.size());
    _exit(0);
  }
  close(go[0]);
  close(report[1]);

  const sockaddr_un path = path_of(child);
  const auto *address = reinterpret_cast<const sockaddr *>(&path);
  unlink(path.sun_path);  // left by an earlier process with the child's pid
  int holder = -1;
  if (c.at_path == AtPath::stale_socket || c.at_path == AtPath::live_socket) {
    holder = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(holder, address, sizeof path), 0);
    if (c.at_path == AtPath::stale_socket) close(holder), holder = -1;
  } else if (c.at_path == AtPath::plain_file) {
    close(open(path.sun_path, O_CREAT | O_WRONLY, 0600));
  }
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);

  std::string faults;
  char buf[512];
  ssize_t got;
  while ((got = read(report[0], buf, sizeof buf)) > 0) faults.append(buf, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(faults, "");

  struct stat file;
  if (c.at_path == AtPath::live_socket) {
    // Still the holder's: a datagram sent to the path reaches it.
    const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    EXPECT_EQ(sendto(sender, "h", 1, 0, address, sizeof path), 1);
    EXPECT_EQ(recv(holder, buf, sizeof buf, MSG_DONTWAIT), 1);
    close(sender);
    close(holder);
  } else if (c.at_path == AtPath::plain_file) {
    EXPECT_EQ(lstat(path.sun_path, &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
  }
  unlink(path.sun_path);
}

constexpr const char *kSetUpFailed = "udp set bind socket failed!\ninit timer_triger_fd error.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WakeupSocket,
    testing::Values(Case{"stdin_closed", true, AtPath::nothing, false, true, ""},
                    Case{"file_removed_after_set_up", false, AtPath::nothing, true, true, ""},
                    Case{"stale_file", false, AtPath::stale_socket, false, true, ""},
                    Case{"held_by_a_live_process", false, AtPath::live_socket, false, false,
                         kSetUpFailed},
                    Case{"plain_file", false, AtPath::plain_file, false, false, kSetUpFailed}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexo::test
