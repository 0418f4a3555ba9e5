// Event loop: timer passes on a frozen clock, socket watchers, wake-ups, diagnostics.

#include <errno.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "inet/loop_fixture.h"
#include "support/udp.h"

namespace vexo::test {
namespace {

// Checks one loop thread, shared by the whole binary, from the test thread. Timer tests mostly
// freeze the clock at an offset, let pass() run an iteration, then compare g_fired and the wait
// given to select. Socket tests send a datagram to themselves and watch g_ready, which the
// callback raises on the loop thread. A timer left behind would shorten the waits that later tests
// expect to be 1 s. The environment must be registered before the tests run, hence the static
// initializer, and googletest owns the object.
testing::Environment *const g_loop = testing::AddGlobalTestEnvironment(new LoopEnvironment);

// Atomic because the loop thread counts while the test thread reads.
std::atomic<int> g_fired{0};
void count_call(void *) { ++g_fired; }

struct SelfDeleting {
  int handle;
  int calls;
};
void delete_self(void *arg) {
  auto *timer = static_cast<SelfDeleting *>(arg);
  ++timer->calls;
  inet_del_timer(timer->handle);
}

class TimerPass : public LoopTest {
 protected:
  void SetUp() override { g_fired = 0; }
};

TEST_F(TimerPass, RefusesBadArguments) {
  // Each call breaks one rule and keeps the others: a zero interval, no callback, or a mode that
  // is neither one-shot nor periodic.
  EXPECT_EQ(inet_add_timer(count_call, nullptr, 0, INET_TIMER_ONESHOT), -1);
  EXPECT_EQ(inet_add_timer(nullptr, nullptr, 1, INET_TIMER_ONESHOT), -1);
  EXPECT_EQ(inet_add_timer(count_call, nullptr, 1, 0), -1);
  EXPECT_EQ(inet_add_timer(count_call, nullptr, 1, 2), -1);
  EXPECT_EQ(inet_add_high_precision_timer(count_call, nullptr, 0, INET_TIMER_PERIODIC), -1);
}

// Intervals up to INET_TIMER_MAX_MS are kept to the microsecond without overflow; longer
// ones would wrap the period (a zero divisor) or the deadline (a timer due at once).
TEST_F(TimerPass, IntervalBounds) {
  struct Case {
    uint64_t interval_ms;
    bool accepted;
  };
  // The products with 1000 wrap in different ways. UINT64_MAX / 1000 + 2 becomes 1384 µs, a
  // plausible short interval, while UINT64_MAX becomes 2^64 - 1000, which added to the clock lands
  // 1000 µs in the past.
  const Case cases[] = {
      {INET_TIMER_MAX_MS, true},      {INET_TIMER_MAX_MS + 1, false},
      {uint64_t{1} << 61, false},  // interval x 1000 wraps to 0
      {UINT64_MAX / 1000 + 2, false}, {UINT64_MAX, false},
  };
  for (const Case &c : cases) {
    for (int mode : {INET_TIMER_ONESHOT, INET_TIMER_PERIODIC}) {
      SCOPED_TRACE(testing::Message() << c.interval_ms << " ms, mode " << mode);
      at(0);
      const int handle = inet_add_high_precision_timer(count_call, nullptr, c.interval_ms, mode);
      EXPECT_EQ(handle >= 0, c.accepted);
      at(int64_t{1} << 50);  // about 36 years later: still far from due
      // The wait is capped at 1 s, so a far-off timer and an empty loop look alike here; a wrapped
      // deadline would show up as a shorter wait or a call.
      EXPECT_EQ(pass().timeout_us, 1000000);
      EXPECT_EQ(g_fired, 0);
      if (handle >= 0) {
        EXPECT_EQ(inet_del_timer(handle), 0);
      }
    }
  }
  // The longest interval in seconds is within the bound.
  const int handle = inet_add_timer(count_call, nullptr, UINT32_MAX, INET_TIMER_PERIODIC);
  EXPECT_GE(handle, 0);
  EXPECT_EQ(inet_del_timer(handle), 0);
}

TEST_F(TimerPass, OneShotNeverFiresEarlyAndWaitsAtLeastOneMillisecond) {
  at(0);
  const int handle = inet_add_high_precision_timer(count_call, nullptr, 1, INET_TIMER_ONESHOT);
  ASSERT_GE(handle, 0);
  at(800);  // due in 200 µs: the loop still waits 1 ms
  EXPECT_EQ(pass().timeout_us, 1000);
  // One microsecond short of the deadline, then exactly on it: a timer is due once the clock
  // equals its deadline.
  at(999);
  pass();
  EXPECT_EQ(g_fired, 0);
  at(1000);
  pass();
  EXPECT_EQ(g_fired, 1);
  EXPECT_EQ(inet_del_timer(handle), -1);  // a fired one-shot is gone
}

TEST_F(TimerPass, PeriodicCatchUpKeepsPhase) {
  at(0);
  const int handle = inet_add_timer(count_call, nullptr, 1, INET_TIMER_PERIODIC);
  ASSERT_GE(handle, 0);
  at(3500000);  // held up: due at 1 s, examined at 3.5 s
  // The deadlines at 1, 2 and 3 s have gone by and each gets its call; the next is 4 s, which
  // leaves 500000 µs to wait.
  EXPECT_EQ(pass().timeout_us, 500000);
  EXPECT_EQ(g_fired, 3);
  at(4000000);  // the next deadline is 4 s, not 4.5 s
  EXPECT_EQ(pass().timeout_us, 1000000);
  EXPECT_EQ(g_fired, 4);
  EXPECT_EQ(inet_del_timer(handle), 0);
}

TEST_F(TimerPass, SelfDeleteStopsCatchUpAndIsReapedNextPass) {
  at(0);
  SelfDeleting timer{-1, 0};
  // The frozen clock keeps the timer from coming due before its handle is stored, so the callback
  // cannot delete -1.
  timer.handle = inet_add_timer(delete_self, &timer, 1, INET_TIMER_PERIODIC);
  ASSERT_GE(timer.handle, 0);
  at(3500000);
  pass();
  // Three periods were due, but the delete inside the first call cancels the other two.
  EXPECT_EQ(timer.calls, 1);
  pass();
  EXPECT_EQ(inet_del_timer(timer.handle), -1);
  EXPECT_EQ(timer.calls, 1);
}

struct DeleteTwice {
  int target;
  // 7 is neither result the tests expect of a delete (0 or -1), so a callback that never ran
  // cannot pass for a success.
  int first = 7, second = 7;
  std::atomic<bool> done{false};
};
void delete_twice(void *arg) {
  auto *d = static_cast<DeleteTwice *>(arg);
  d->first = inet_del_timer(d->target);  // no pass can come between the two
  d->second = inet_del_timer(d->target);
  // Set last: the atomic store publishes the two plain ints, and after it the callback no longer
  // touches the test's stack object.
  d->done = true;
}

TEST_F(TimerPass, DeletingTwiceBeforeThePassSucceedsTwice) {
  DeleteTwice d;
  d.target = inet_add_timer(count_call, nullptr, 100, INET_TIMER_PERIODIC);
  // The clock is not frozen here, so this timer comes due by itself. It is added after target is
  // stored, because its callback reads target.
  ASSERT_GE(inet_add_high_precision_timer(delete_twice, &d, 1, INET_TIMER_ONESHOT), 0);
  ASSERT_TRUE(eventually([&] { return d.done.load(); }));
  EXPECT_EQ(d.first, 0);
  EXPECT_EQ(d.second, 0);
  pass();
  EXPECT_EQ(inet_del_timer(d.target), -1);
}

TEST_F(TimerPass, HandlesAreNonNegativeAndDistinct) {
  std::set<int> handles;
  for (int i = 0; i < 200; ++i) {
    const int h = inet_add_timer(count_call, nullptr, 3600, INET_TIMER_ONESHOT);
    ASSERT_GE(h, 0);
    handles.insert(h);
  }
  // The set drops duplicates, so a handle given out twice would leave fewer than 200.
  EXPECT_EQ(handles.size(), 200u);
  for (int h : handles) EXPECT_EQ(inet_del_timer(h), 0);
}

// A timer callback that runs until another thread has added a timer (or gives up).
struct HoldsThePass {
  std::atomic<bool> running{false};
  std::atomic<bool> added{false};
  std::atomic<bool> gave_up{false};
};
void hold_the_pass(void *arg) {
  auto *h = static_cast<HoldsThePass *>(arg);
  h->running = true;
  if (!eventually([h] { return h->added.load(); })) h->gave_up = true;
}

// The loop holds its lock while a callback runs; a timer add from another thread gets in
// all the same, so a slow callback, or a pass over many timers, never holds adders up.
TEST_F(TimerPass, AddingNeverWaitsForARunningCallback) {
  HoldsThePass hold;
  ASSERT_GE(inet_add_high_precision_timer(hold_the_pass, &hold, 1, INET_TIMER_ONESHOT), 0);
  ASSERT_TRUE(eventually([&] { return hold.running.load(); }));
  int handle = -1;
  std::thread([&] {
    handle = inet_add_timer(count_call, nullptr, 3600, INET_TIMER_ONESHOT);
    hold.added = true;
  }).join();
  EXPECT_GE(handle, 0);
  EXPECT_FALSE(hold.gave_up) << "the add waited until the callback gave up";
  EXPECT_EQ(inet_del_timer(handle), 0);
}

TEST_F(TimerPass, AddedTimerEndsAnIdleWaitAtOnce) {
  pass();  // reap what earlier tests deleted: the loop now idles in 1 s waits
  int idle = -1;
  // Looks for a select that is still blocked with the full 1 s wait, and keeps its index because
  // later calls follow it.
  ASSERT_TRUE(eventually([&] {
    const int n = select_calls();
    const SelectCall c = select_call(n - 1);
    if (c.returned || c.timeout_us != 1000000) return false;
    idle = n - 1;
    return true;
  }));
  int handle = -1;
  std::thread([&] {
    handle = inet_add_timer(count_call, nullptr, 3600, INET_TIMER_ONESHOT);
  }).join();
  ASSERT_TRUE(eventually([&] { return select_call(idle).returned; }));
  EXPECT_EQ(select_call(idle).result, 1);  // woken by the datagram, not timed out
  EXPECT_EQ(inet_del_timer(handle), 0);
}

// A failed select (a descriptor closed under the loop, or a signal) is followed by a sleep:
// until the nearest deadline, or 1 s without timers, so the loop never spins on the error.
TEST_F(TimerPass, FailedSelectSleepsForTheComputedWait) {
  struct Case {
    int error;
    bool with_timer;  // one due in 300 ms
    int64_t sleep_us;
  };
  const Case cases[] = {
      {EBADF, true, 300000},
      {EINTR, true, 300000},
      {EBADF, false, 1000000},
      {EINTR, false, 1000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error << (c.with_timer ? ", a timer" : ""));
    pass();  // reap what earlier cases deleted
    pass();
    // With the clock standing still the computed wait is exactly 300000 µs, however long the add
    // and the wake-up take.
    at(0);
    const int handle =
        c.with_timer ? inet_add_high_precision_timer(count_call, nullptr, 300, INET_TIMER_ONESHOT)
                     : -1;
    // Taken before the failure is armed, so it is also the index of the first sleep that follows.
    const int sleeps = usleep_calls();
    fail_next_select(1, c.error);
    // Without a timer nothing else ends the current wait early and brings the loop to the failing
    // select.
    wake();
    ASSERT_TRUE(eventually([&] { return usleep_calls() > sleeps; }));
    EXPECT_EQ(usleep_argument(sleeps), c.sleep_us);
    EXPECT_EQ(g_fired, 0);
    if (c.with_timer) {
      EXPECT_EQ(inet_del_timer(handle), 0);
    }
  }
}

using Udp = LoopbackUdp;

std::atomic<int> g_ready{0};
std::atomic<int> g_post{0};
// Reads until nothing is left, since a remaining datagram would make the socket readable again and
// push g_ready past the expected 1. MSG_DONTWAIT keeps the last read from blocking the loop
// thread.
int drain(int fd) {
  char buf[64];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  ++g_ready;
  return 0;
}
int note_post(fd_set *) { return ++g_post; }
// Puts descriptor 0 in the read set and returns a maximum that covers it: -1 becomes 0, while 5
// stays 5.
int watch_zero(int maxfd, fd_set *read_set, fd_set *) {
  FD_SET(0, read_set);
  return maxfd > 0 ? maxfd : 0;
}

class SocketWatch : public LoopTest {
 protected:
  void SetUp() override {
    g_ready = 0;
    g_post = 0;
  }
};

TEST_F(SocketWatch, ReadableSocketIsDispatchedWithItsHook) {
  Udp udp;
  const int handle = inet_add_socket(udp.fd, drain, nullptr, note_post);
  ASSERT_GE(handle, 0);
  udp.send_to_self();
  EXPECT_TRUE(eventually([] { return g_ready.load() == 1; }));
  EXPECT_GE(g_post, 1);
  EXPECT_EQ(inet_del_socket(handle), 0);
  // Data is waiting again, so a watcher still in use would raise g_ready to 2 during the pass.
  udp.send_to_self();
  pass();
  EXPECT_EQ(g_ready, 1);  // a deleted watcher is never called
}

// While the loop waits, another thread deletes a watcher, closes its socket, and watches
// a new socket that gets the same number. The old socket's bit is set when select
// returns, but the new watcher was not in the sets select waited on: neither its callback
// nor its hook belongs to that pass, however its number reads in the returned set. An
// older watcher, ready in the same select, is dispatched in that pass as ever.
struct NumberReused {
  Udp kept_socket;
  Udp old_socket;
  Udp new_socket;
  int number = old_socket.fd;
  int kept_watcher = -1;
  int old_watcher = -1;
  int new_watcher = -1;
};
std::atomic<int> g_hooked_selects{-1};  // select calls begun when the hook ran
// Counts the calls of one callback, and those made in the pass of the select the hook ran
// after (no later select has begun).
struct Calls {
  std::atomic<int> all{0};
  std::atomic<int> in_hooked_pass{0};
  int note() {
    if (select_calls() == g_hooked_selects) ++in_hooked_pass;
    return ++all;
  }
  void reset() {
    all = 0;
    in_hooked_pass = 0;
  }
};
Calls g_kept_calls;
Calls g_old_calls;
Calls g_new_calls;
Calls g_new_posts;
void drain_only(int fd) {
  char buf[64];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}
int note_kept(int fd) {
  drain_only(fd);
  return g_kept_calls.note();
}
int note_old(int fd) {
  drain_only(fd);
  return g_old_calls.note();
}
int note_new(int fd) {
  drain_only(fd);
  return g_new_calls.note();
}
int note_new_post(fd_set *) { return g_new_posts.note(); }
// A timer callback, so that both sockets are ready before the loop next builds its sets.
void watch_ready_pair(void *arg) {
  auto *reused = static_cast<NumberReused *>(arg);
  reused->kept_watcher = inet_add_socket(reused->kept_socket.fd, note_kept, nullptr, nullptr);
  reused->old_watcher = inet_add_socket(reused->number, note_old, nullptr, nullptr);
  reused->kept_socket.send_to_self();
  reused->old_socket.send_to_self();
}
// Runs between select's return and the dispatch, as another thread could.
void replace_watcher(void *arg) {
  auto *reused = static_cast<NumberReused *>(arg);
  g_hooked_selects = select_calls();
  inet_del_socket(reused->old_watcher);
  close(reused->number);
  dup2(reused->new_socket.fd, reused->number);
  reused->new_watcher = inet_add_socket(reused->number, note_new, nullptr, note_new_post);
}

TEST_F(SocketWatch, OnlyWatchersOfTheSetsSelectWaitedOnAreDispatched) {
  g_hooked_selects = -1;
  for (Calls *calls : {&g_kept_calls, &g_old_calls, &g_new_calls, &g_new_posts}) calls->reset();
  NumberReused reused;
  after_select_reports(reused.number, replace_watcher, &reused);
  ASSERT_GE(inet_add_high_precision_timer(watch_ready_pair, &reused, 1, INET_TIMER_ONESHOT), 0);
  ASSERT_TRUE(eventually([] { return g_hooked_selects >= 0; }));
  // Once the next select has begun, the dispatch of that one is over.
  ASSERT_TRUE(eventually([] { return select_calls() > g_hooked_selects; }));
  ASSERT_GE(reused.kept_watcher, 0);
  ASSERT_GE(reused.old_watcher, 0);
  ASSERT_GE(reused.new_watcher, 0);
  EXPECT_EQ(g_old_calls.all, 0) << "the deleted watcher was called";
  EXPECT_EQ(g_new_calls.in_hooked_pass, 0) << "a watcher added during select was called";
  EXPECT_EQ(g_new_posts.in_hooked_pass, 0) << "a watcher added during select had its hook run";
  EXPECT_EQ(g_kept_calls.in_hooked_pass, 1) << "a watcher of the sets was not dispatched";

  // From the next sets on, the new watcher is one like any other.
  reused.new_socket.send_to_self();
  EXPECT_TRUE(eventually([] { return g_new_calls.all == 1; }));
  EXPECT_GE(g_new_posts.all, 1);
  EXPECT_EQ(inet_del_socket(reused.new_watcher), 0);
  EXPECT_EQ(inet_del_socket(reused.kept_watcher), 0);
  pass();
}

// A watcher that deletes itself from its socket callback still gets its post_select in
// that pass, and nothing after it.
std::atomic<int> g_self_handle{-1};
int delete_own_watcher(int fd) {
  drain(fd);
  return inet_del_socket(g_self_handle);
}

TEST_F(SocketWatch, SelfDeletedWatcherEndsWithThePostSelectOfItsPass) {
  Udp udp;
  g_self_handle = inet_add_socket(udp.fd, delete_own_watcher, nullptr, note_post);
  ASSERT_GE(g_self_handle, 0);
  udp.send_to_self();
  ASSERT_TRUE(eventually([] { return g_ready.load() == 1; }));
  pass();
  EXPECT_EQ(g_post, 1);
  udp.send_to_self();
  pass();
  pass();
  EXPECT_EQ(g_ready, 1);
  EXPECT_EQ(g_post, 1);
  EXPECT_EQ(inet_del_socket(g_self_handle), -1);  // reaped
}

TEST_F(SocketWatch, RefusesBadDescriptorsAndDuplicates) {
  EXPECT_EQ(inet_add_socket(-1, drain, nullptr, nullptr), -1);
  // FD_SETSIZE is the first number an fd_set has no room for; the largest usable descriptor is one
  // less.
  EXPECT_EQ(inet_add_socket(FD_SETSIZE, drain, nullptr, nullptr), -1);
  Udp udp;
  EXPECT_EQ(inet_add_socket(udp.fd, nullptr, nullptr, nullptr), -1);
  const int first = inet_add_socket(udp.fd, drain, nullptr, nullptr);
  ASSERT_GE(first, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(inet_add_socket(udp.fd, drain, nullptr, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "inet_add_socket():sock " + std::to_string(udp.fd) + " add failed, duplicate.\n");
  EXPECT_EQ(inet_del_socket(first), 0);
  // A deleted watcher may not be reaped yet, but it must not count as a duplicate of the new one.
  const int again = inet_add_socket(udp.fd, drain, nullptr, nullptr);  // at once
  EXPECT_GE(again, 0);
  EXPECT_EQ(inet_del_socket(again), 0);
  EXPECT_EQ(inet_del_socket(again), 0);  // still there until the loop passes
  pass();
  EXPECT_EQ(inet_del_socket(again), -1);
}

TEST_F(SocketWatch, DescriptorZeroOnlyThroughPreSelect) {
  Udp udp;
  const int saved_stdin = dup(0);
  // Descriptor 0 now names the same socket as udp.fd, so a datagram sent to that socket can be
  // read through either.
  ASSERT_EQ(dup2(udp.fd, 0), 0);
  udp.send_to_self();  // descriptor 0 is now readable

  int handle = inet_add_socket(0, drain, nullptr, nullptr);
  ASSERT_GE(handle, 0);
  // Data is ready during both passes, so a count of zero means the loop left descriptor 0 out, not
  // that it had no chance to see it.
  pass();
  pass();
  EXPECT_EQ(g_ready, 0);
  EXPECT_EQ(inet_del_socket(handle), 0);

  handle = inet_add_socket(0, drain, watch_zero, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(eventually([] { return g_ready.load() == 1; }));
  EXPECT_EQ(inet_del_socket(handle), 0);
  // Lets the loop drop the watcher before descriptor 0 becomes the old stdin again.
  pass();
  dup2(saved_stdin, 0);
  close(saved_stdin);
}

TEST(LoopInit, SecondCallSaysSoAndSucceeds) {
  testing::internal::CaptureStdout();
  // The first call was made by the environment before any test ran.
  EXPECT_EQ(inet_init(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "inetd has been initialized.\n");
}

TEST(InetdDebug, PrefixesAndCutsTheMessage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(inetd_debug("probe", 42, "x=%d\n", 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[probe()]:[42]:x=5\n");

  const std::string long_text(600, 'a');
  testing::internal::CaptureStdout();
  EXPECT_EQ(inetd_debug("f", 1, "%s", long_text.c_str()), 0);
  // Of the 600 characters 498 come through after a whole prefix, with no newline added, and the
  // cut still counts as success.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[f()]:[1]:" + std::string(498, 'a'));

  testing::internal::CaptureStdout();
  EXPECT_EQ(inetd_debug(nullptr, 1, "x"), -1);
  EXPECT_EQ(inetd_debug("f", 1, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SockFdAdd, NeverSetsZeroNegativeOrOutOfRange) {
  struct Case {
    int fd, maxfd, result;
    bool set;
  };
  // The result is the new maximum: 3 under 5 leaves 5, and 7 over -1 gives 7. A refused descriptor
  // hands back the old maximum.
  const Case cases[] = {
      {0, 5, 5, false}, {-1, 5, 5, false},         {3, 5, 5, true},
      {7, -1, 7, true}, {FD_SETSIZE, 5, 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fd);
    fd_set set;
    FD_ZERO(&set);
    EXPECT_EQ(sock_fd_add(c.fd, c.maxfd, &set), c.result);
    int bits = 0;
    // Counts the whole set, so a bit set at a wrong place is noticed too.
    for (int fd = 0; fd < FD_SETSIZE; ++fd) bits += FD_ISSET(fd, &set) ? 1 : 0;
    EXPECT_EQ(bits, c.set ? 1 : 0);
    // FD_ISSET must not be asked about -1 or FD_SETSIZE, which lie outside the set.
    if (c.set) {
      EXPECT_TRUE(FD_ISSET(c.fd, &set));
    }
  }
}

}  // namespace
}  // namespace vexo::test
