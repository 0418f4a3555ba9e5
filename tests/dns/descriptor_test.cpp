// The lookups' descriptors: which numbers they get, and that the resolver closes only its
// own, and only once the loop no longer watches them. A descriptor number is reused by
// the next file opened, so closing the wrong one, or too early, hits another file.

#include <fcntl.h>
#include <sys/resource.h>

#include <string>

#include "dns/resolver_fixture.h"
#include "support/descriptors.h"

namespace vexo::test {
namespace {

class Descriptors : public ResolverTest {
 protected:
  void TearDown() override {
    before_close(nullptr);
    before_add_socket(nullptr);
    ResolverTest::TearDown();
  }
};

int never_called(int) { return 0; }

// Whether the loop still watched the descriptor when the library closed it: a second
// watcher for a number the loop still watches is refused.
std::atomic<int> g_watched_fd{-1};
std::atomic<int> g_registered_at_close{0};  // 1: the loop had let go of it; -1: it had not
void try_to_watch(int fd) {
  if (fd != g_watched_fd.load()) return;
  const int handle = inet_add_socket(fd, never_called, nullptr, nullptr);
  g_registered_at_close = handle >= 0 ? 1 : -1;
  if (handle >= 0) inet_del_socket(handle);
}

TEST_F(Descriptors, ClosedOnlyOnceTheLoopNoLongerWatchesThem) {
  Peer silent(kSilent, 53);
  use_servers(ip(kSilent));
  const char *const hows[] = {"stop", "free", "fifth tick", "stop after a restart"};
  int64_t row_start_us = 0;
  for (const char *how : hows) {
    SCOPED_TRACE(how);
    const std::string h = how;
    row_start_us += 10000000;
    at(row_start_us);
    Recorder r;
    r.start("one.test");
    g_watched_fd = last_socket_watch().fd;
    g_registered_at_close = 0;
    before_close(try_to_watch);
    if (h == "stop") r.stop("one.test");
    if (h == "free") r.free("one.test");
    if (h == "stop after a restart") {
      use_servers(ip(kNs1));  // other servers: the start restarts the open run
      r.start("one.test");
      use_servers(ip(kSilent));
      close_pending();
      EXPECT_EQ(g_registered_at_close, 0);  // it goes on with the socket it has
      EXPECT_EQ(last_socket_watch().fd, g_watched_fd);
      r.stop("one.test");
    }
    if (h == "fifth tick") {
      at(row_start_us + 5000000);
      pass();
    }
    close_pending();
    before_close(nullptr);
    EXPECT_EQ(g_registered_at_close, 1);
  }
}

TEST_F(Descriptors, EndedRunsLeaveNoDescriptorOpenOnARunningLoop) {
  Peer silent(kSilent, 53);
  use_servers(ip(kSilent));
  const int before = open_descriptors();
  Recorder r;
  for (int pair = 0; pair < 50; ++pair) {
    r.start("one.test");
    ASSERT_EQ(r.free("one.test"), 0);
  }
  close_pending();  // sockets the loop might have been waiting on go after that wait
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(r.count(), 0);
}

// A run ended by another call between the start's sends and its registration with the
// loop (the seam runs that call just before the registration): the start retires what it
// registered, the socket only after its watcher, and nothing is ever called back.
Recorder *g_ending = nullptr;
std::string g_ending_how;
void end_the_run(int fd) {
  before_add_socket(nullptr);  // once: a restart registers its own socket
  g_watched_fd = fd;
  if (g_ending_how == "stop") g_ending->stop("one.test");
  if (g_ending_how == "free") g_ending->free("one.test");
  if (g_ending_how == "restart") {
    use_servers(ip(kNs1));
    g_ending->start("one.test");
  }
}

TEST_F(Descriptors, RunEndedWhileItsStartRegistersItIsRetiredByThatStart) {
  Peer silent(kSilent, 53);
  for (const char *how : {"stop", "free", "restart"}) {
    SCOPED_TRACE(how);
    use_servers(ip(kSilent));
    const int bad_before = bad_closes();
    Recorder r;
    g_ending = &r;
    g_ending_how = how;
    g_registered_at_close = 0;
    before_close(try_to_watch);
    before_add_socket(end_the_run);
    EXPECT_TRUE(r.start("one.test").empty());
    close_pending();
    before_close(nullptr);
    EXPECT_EQ(g_registered_at_close, 1);  // closed, and only once the loop let go of it
    EXPECT_EQ(bad_closes(), bad_before);
    if (g_ending_how == "restart") {
      ASSERT_TRUE(r.wait_for(1));  // the restarted run goes on, from a socket of its own
      EXPECT_EQ(r.events(), std::vector<Event>{success(ip("127.1.0.1"), false)});
      EXPECT_NE(last_socket_watch().fd, -1);
    } else {
      at(5000000);  // not even a fifth tick
      pass();
      EXPECT_EQ(r.count(), 0);
    }
  }
}

TEST_F(Descriptors, ReadableForOneNoLookupOwnsLeavesItOpen) {
  Peer silent(kSilent, 53);
  use_servers(ip(kSilent));
  Recorder r;
  r.start("one.test");
  const SocketWatch watch = last_socket_watch();
  ASSERT_GT(watch.fd, 0);
  ASSERT_NE(watch.callback, nullptr);
  EXPECT_EQ(r.stop("one.test"), 0);
  close_pending();

  // The closed lookup's number now belongs to another file, which the resolver's callback
  // must leave alone, as it must any descriptor that is not a lookup's.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the lowest free numbers: the lookup's is one of them
  const bool reused = fds[0] == watch.fd || fds[1] == watch.fd;
  if (!reused) {
    ASSERT_EQ(dup2(fds[1], watch.fd), watch.fd);
  }
  for (int fd : {watch.fd, fds[0], fds[1]}) {
    watch.callback(fd);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed";
  }
  watch.callback(-1);
  char byte = 'x';
  EXPECT_EQ(write(fds[1], &byte, 1), 1);
  EXPECT_EQ(read(fds[0], &byte, 1), 1);
  if (!reused) close(watch.fd);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Descriptors, SocketTheLoopCannotWatchFailsAtOnceAndIsClosed) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  if (limit.rlim_cur < 2 * FD_SETSIZE) {
    limit.rlim_cur = 2 * FD_SETSIZE;
    if (limit.rlim_max < limit.rlim_cur) limit.rlim_max = limit.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> fillers;  // every descriptor below FD_SETSIZE taken
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < FD_SETSIZE;
       fd = open("/dev/null", O_RDONLY)) {
    fillers.push_back(fd);
  }
  const int first_free = open("/dev/null", O_RDONLY);
  close(first_free);  // the lookup's socket will get this number
  ASSERT_GE(first_free, FD_SETSIZE);

  Recorder r;
  const std::vector<Event> events = r.start("one.test");
  for (int fd : fillers) close(fd);
  close_pending();
  EXPECT_EQ(fcntl(first_free, F_GETFD), -1);  // the socket is closed
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(events, std::vector<Event>{failure(DNS_ERR_ADD_SOCKET, true)});
}

TEST_F(Descriptors, SocketOnDescriptorZeroIsMovedWhereTheLoopSeesIt) {
  const int saved_stdin = dup(0);
  close(0);
  Recorder r;
  r.start("one.test");  // its socket is opened while descriptor 0 is free
  if (saved_stdin >= 0) {
    dup2(saved_stdin, 0);
    close(saved_stdin);
  }
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events()[0], success(ip("127.1.0.1"), false));
}

}  // namespace
}  // namespace vexo::test
