// The shell command runner: exit statuses ignored, descriptors closed in the command only,
// signal settings during and after the call, the failure paths.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include <vexo/shell.h>

#include "support/process_seams.h"

namespace vexo::test {
namespace {

std::atomic<int> g_interrupts{0};
void count_interrupt(int) { ++g_interrupts; }

struct Signals {
  struct sigaction interrupt;
  struct sigaction quit;
  sigset_t mask;
};

Signals current_signals() {
  Signals now;
  sigaction(SIGINT, nullptr, &now.interrupt);
  sigaction(SIGQUIT, nullptr, &now.quit);
  sigprocmask(SIG_SETMASK, nullptr, &now.mask);
  return now;
}

void expect_same(const Signals &a, const Signals &b) {
  EXPECT_EQ(a.interrupt.sa_handler, b.interrupt.sa_handler);
  EXPECT_EQ(a.interrupt.sa_flags, b.interrupt.sa_flags);
  EXPECT_EQ(a.quit.sa_handler, b.quit.sa_handler);
  for (int signal : {SIGCHLD, SIGINT, SIGQUIT, SIGUSR2}) {
    EXPECT_EQ(sigismember(&a.mask, signal), sigismember(&b.mask, signal)) << "signal " << signal;
  }
}

// Each test starts with SIGINT counted by a handler, SIGQUIT at its default, SIGUSR2 blocked,
// and a folder of its own for the commands' output; all is put back afterwards.
class VexoSystem : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vexo-shell-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    before_ = current_signals();
    struct sigaction handler = {};
    handler.sa_handler = count_interrupt;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, nullptr);
    signal(SIGQUIT, SIG_DFL);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigprocmask(SIG_BLOCK, &usr2, nullptr);
    g_interrupts = 0;
  }
  void TearDown() override {
    fail_execl(0);
    sigaction(SIGINT, &before_.interrupt, nullptr);
    sigaction(SIGQUIT, &before_.quit, nullptr);
    sigprocmask(SIG_SETMASK, &before_.mask, nullptr);
    system(("rm -rf " + folder_).c_str());
  }

  std::string path(const char *name) const { return folder_ + "/" + name; }
  std::string contents(const char *name) const {
    std::ifstream in(path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  Signals before_;
};

TEST_F(VexoSystem, ReturnsZeroWhateverTheCommandEndsWith) {
  const char *const endings[] = {"exit 0", "exit 3", "no-such-command-here 2>/dev/null",
                                 "kill -9 $$"};
  for (const char *ending : endings) {
    SCOPED_TRACE(ending);
    EXPECT_EQ(vexo_system(("echo ran >" + path("ran") + "; " + ending).c_str()), 0);
    EXPECT_EQ(contents("ran"), "ran\n");  // the command had run to its end before the return
    unlink(path("ran").c_str());
  }
}

TEST_F(VexoSystem, ClosesTheCallersDescriptorsInTheCommandOnly) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int highest = fcntl(pair[0], F_DUPFD, static_cast<int>(limit.rlim_cur - 1));
  ASSERT_EQ(highest, static_cast<int>(limit.rlim_cur - 1));  // the last one the child closes
  // An external program looks at the descriptors it inherited from the shell.
  const std::string command =
      "/usr/bin/test -e /proc/self/fd/" + std::to_string(pair[0]) + " -o -e /proc/self/fd/" +
      std::to_string(pair[1]) + " -o -e /proc/self/fd/" + std::to_string(highest) +
      " && echo inherited >" + path("seen") + " || echo closed >" + path("seen");

  ASSERT_EQ(system(command.c_str()), 0);
  ASSERT_EQ(contents("seen"), "inherited\n") << "the check cannot see inherited descriptors";

  EXPECT_EQ(vexo_system(command.c_str()), 0);
  EXPECT_EQ(contents("seen"), "closed\n");
  for (int fd : {pair[0], pair[1], highest}) EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
  char byte = 'x';
  EXPECT_EQ(write(highest, &byte, 1), 1);
  EXPECT_EQ(::read(pair[1], &byte, 1), 1);
  close(pair[0]), close(pair[1]), close(highest);
}

TEST_F(VexoSystem, CommandGetsTheCallersSignalActions) {
  // A handled SIGINT becomes the default across exec; an ignored SIGQUIT stays ignored.
  // (The shell clears its signal mask itself, so the command cannot show the mask.)
  signal(SIGQUIT, SIG_IGN);
  EXPECT_EQ(vexo_system(("grep '^SigIgn' /proc/self/status >" + path("status") + "; true").c_str()),
            0);
  unsigned long long ignored = 0;
  ASSERT_EQ(sscanf(contents("status").c_str(), "SigIgn: %llx", &ignored), 1) << contents("status");
  const auto bit = [](int signal) { return 1ull << (signal - 1); };
  EXPECT_FALSE(ignored & bit(SIGINT));
  EXPECT_TRUE(ignored & bit(SIGQUIT));
}

TEST_F(VexoSystem, CallerIgnoresInterruptsWhileWaitingAndRestoresItsSettings) {
  const Signals set = current_signals();
  // SIGQUIT at its default would end this test program.
  EXPECT_EQ(vexo_system("kill -INT $PPID; kill -QUIT $PPID"), 0);
  EXPECT_EQ(g_interrupts, 0);
  expect_same(current_signals(), set);
  raise(SIGINT);
  EXPECT_EQ(g_interrupts, 1);  // handled as before the call
}

TEST_F(VexoSystem, FailedForkRestoresTheSettings) {
  const Signals set = current_signals();
  fail_next_fork(EAGAIN);
  EXPECT_EQ(vexo_system("true"), -1);
  expect_same(current_signals(), set);
}

// Set while a test wants to know whether a forked copy of this program ran its exit
// handlers; the handler leaves a file behind when it runs in any process but this one.
std::string g_exit_marker;
pid_t g_test_process = getpid();

void mark_exit_in_child() {
  if (getpid() != g_test_process && !g_exit_marker.empty()) {
    if (FILE *marker = fopen(g_exit_marker.c_str(), "w")) fclose(marker);
  }
}

TEST_F(VexoSystem, ShellThatCannotStartEndsTheChildWithoutTheCallersExitWork) {
  // The child is a copy of this process: ending it with exit would run this program's exit
  // handlers there (and write out a copy of its unwritten stdio buffers).
  static const int registered = atexit(mark_exit_in_child);
  ASSERT_EQ(registered, 0);
  g_exit_marker = path("exit-handler-ran");
  fail_execl(ENOENT);
  EXPECT_EQ(vexo_system("true"), 0);
  g_exit_marker.clear();
  EXPECT_NE(access(path("exit-handler-ran").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vexo::test
