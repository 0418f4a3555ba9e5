// The shell command runner: exit statuses ignored, descriptors closed in the command only,
// signal settings during and after the call, the failure paths.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include <vexo/shell.h>

#include "support/prerequisite.h"
#include "support/process_seams.h"
#include "support/seams.h"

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
    after_fork_in_child(nullptr);
    before_execl(nullptr);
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

// The child leaves only 0, 1 and 2 open, and the closes it makes for that do not grow with
// the descriptor limit: none with close_range, one per open descriptor without it (as on
// a kernel before 5.9, or under qemu-arm).
TEST_F(VexoSystem, ChildClosesWhatIsOpenNotEveryPossibleDescriptor) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlim_t raised = std::min<rlim_t>(saved.rlim_max, 1 << 20);
  VEXO_REQUIRE(raised >= 4096, "a hard descriptor limit of at least 4096");
  struct Case {
    int close_range_error;  // 0: the kernel's close_range
    rlim_t limit;
  };
  const Case cases[] = {{0, 1024}, {0, raised}, {ENOSYS, 1024}, {ENOSYS, raised}};
  long closes_at_1024 = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.close_range_error << ", limit " << c.limit);
    rlimit limit = saved;
    limit.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int highest = fcntl(pair[0], F_DUPFD, static_cast<int>(c.limit - 1));
    ASSERT_EQ(highest, static_cast<int>(c.limit - 1));
    fail_close_range(c.close_range_error);
    const long closes_before = close_calls();
    // The shell lists its own descriptors: exec moves its output for good (a redirection
    // of ls alone would keep a copy of the old one), and "; true" keeps it from replacing
    // itself by ls.
    EXPECT_EQ(vexo_system(("exec >" + path("open") + "; ls /proc/$$/fd; true").c_str()), 0);
    const long closes = close_calls() - closes_before;
    fail_close_range(0);
    EXPECT_EQ(contents("open"), "0\n1\n2\n");
    if (c.limit == 1024) {
      closes_at_1024 = closes;
    } else {
      EXPECT_EQ(closes, closes_at_1024);
    }
    EXPECT_LT(closes, 64);
    close(pair[0]), close(pair[1]), close(highest);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

// A command that writes the set of signals its process ignores into the named file.
std::string record_ignored(const std::string &file) {
  return "grep '^SigIgn' /proc/self/status >" + file;
}

// Whether the signal was ignored in the process that recorded status.
bool was_ignored(const std::string &status, int signal) {
  unsigned long long ignored = 0;
  EXPECT_EQ(sscanf(status.c_str(), "SigIgn: %llx", &ignored), 1) << status;
  return (ignored & (1ull << (signal - 1))) != 0;
}

TEST_F(VexoSystem, CommandGetsTheCallersSignalActions) {
  // A handled SIGINT becomes the default across exec; an ignored SIGQUIT stays ignored.
  // (The shell clears its signal mask itself, so the command cannot show the mask.)
  signal(SIGQUIT, SIG_IGN);
  EXPECT_EQ(vexo_system((record_ignored(path("status")) + "; true").c_str()), 0);
  EXPECT_FALSE(was_ignored(contents("status"), SIGINT));
  EXPECT_TRUE(was_ignored(contents("status"), SIGQUIT));
}

// Two calls that overlap for certain: the first command waits on a FIFO that only the
// second command writes, and the first call ends before the second. Neither command may
// inherit the other call's temporary SIG_IGN, and the caller's settings come back.
TEST_F(VexoSystem, OverlappingCallsKeepTheCallersSignalActions) {
  ASSERT_EQ(mkfifo(path("go").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path("done").c_str(), 0600), 0);
  const Signals set = current_signals();
  const std::string first = "echo >" + path("started") + "; read line <" + path("go") + "; " +
                            record_ignored(path("first"));
  const std::string second =
      record_ignored(path("second")) + "; echo >" + path("go") + "; read line <" + path("done");

  std::thread first_call([&] { EXPECT_EQ(vexo_system(first.c_str()), 0); });
  ASSERT_TRUE(eventually([&] { return access(path("started").c_str(), F_OK) == 0; }));
  std::thread second_call([&] { EXPECT_EQ(vexo_system(second.c_str()), 0); });
  first_call.join();  // the second command has written go, and waits on done
  {
    std::ofstream done(path("done"));
    done << "done" << std::endl;
  }
  second_call.join();

  for (const char *command : {"first", "second"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(was_ignored(contents(command), SIGINT));
    EXPECT_FALSE(was_ignored(contents(command), SIGQUIT));
  }
  expect_same(current_signals(), set);
  raise(SIGINT);
  EXPECT_EQ(g_interrupts, 1);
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

// A signal that reaches the child before the exec, at the two ends of that window. The
// caller handles it; its handler must never run in the child (there it could, for one,
// exit and write out a second copy of the caller's unwritten stdio buffers). The signal
// ends the child instead, as it would end the command: the command never runs.
struct ChildRecord {
  std::atomic<int> handled;  // the caller's handler ran in a process other than the caller
};
ChildRecord *const g_child_record = [] {
  void *shared =
      mmap(nullptr, sizeof(ChildRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? nullptr : new (shared) ChildRecord{};
}();
const pid_t g_caller = getpid();
std::atomic<int> g_signal_in_child{0};

void handle_signal(int) {
  if (getpid() != g_caller) {
    ++g_child_record->handled;
  } else {
    ++g_interrupts;
  }
}
void raise_in_child() { raise(g_signal_in_child.load()); }

TEST_F(VexoSystem, CallersHandlersNeverRunInTheChild) {
  ASSERT_NE(g_child_record, nullptr);
  struct Case {
    const char *where;
    void (*set_hook)(void (*)());
    int signal;
  };
  const Case cases[] = {{"after fork", after_fork_in_child, SIGINT},
                        {"after fork", after_fork_in_child, SIGUSR1},
                        {"before exec", before_execl, SIGINT},
                        {"before exec", before_execl, SIGUSR1}};
  struct sigaction handler = {};
  handler.sa_handler = handle_signal;
  sigemptyset(&handler.sa_mask);
  struct sigaction usr1_before;
  sigaction(SIGINT, &handler, nullptr);
  sigaction(SIGUSR1, &handler, &usr1_before);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.where << ", signal " << c.signal);
    g_child_record->handled = 0;
    g_interrupts = 0;
    g_signal_in_child = c.signal;
    c.set_hook(raise_in_child);
    EXPECT_EQ(vexo_system(("echo ran >" + path("ran")).c_str()), 0);
    c.set_hook(nullptr);
    EXPECT_EQ(g_child_record->handled.load(), 0);
    EXPECT_NE(access(path("ran").c_str(), F_OK), 0) << "the signal did not end the child";
    EXPECT_EQ(g_interrupts, 0);  // nor did it reach the caller
    unlink(path("ran").c_str());
  }
  sigaction(SIGUSR1, &usr1_before, nullptr);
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
