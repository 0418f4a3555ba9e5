// Event loop: a socket watcher retired together with its descriptor. The descriptor is
// closed at once, unless the loop's select may be waiting on a set that holds it: then the
// retire wakes the loop, which closes it as soon as that select has returned, whatever
// ended the wait, and no descriptor is left open either way.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "inet/loop_fixture.h"
#include "inet/loop_interface.h"
#include "support/descriptors.h"

namespace vexo::test {
namespace {

testing::Environment *const g_loop = testing::AddGlobalTestEnvironment(new LoopEnvironment);

// The watched descriptor's closes, and whether the latest select had returned at the last.
std::atomic<int> g_watched{-1};
std::atomic<int> g_closes{0};
std::atomic<bool> g_select_returned_at_close{false};
void count_close(int fd) {
  if (fd != g_watched.load()) return;
  ++g_closes;
  g_select_returned_at_close = select_call(select_calls() - 1).returned;
}

struct Pair {
  int watched = -1;
  int peer = -1;
};
Pair open_pair() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
  g_watched = ends[0];
  g_closes = 0;
  return {ends[0], ends[1]};
}

int never_called(int) { return 0; }

class Retire : public LoopTest {
 protected:
  void SetUp() override { before_close(count_close); }
  void TearDown() override {
    before_close(nullptr);
    hold_selects(false);
    LoopTest::TearDown();
  }
};

TEST_F(Retire, ADescriptorTheLoopWaitsOnIsClosedOnceThatSelectHasReturned) {
  const char *const endings[] = {"the retire's own wake-up", "the descriptor readable",
                                 "another wake-up", "a failed select"};
  hold_selects(true);
  wake();
  held_select();
  for (const char *ending : endings) {
    SCOPED_TRACE(ending);
    const std::string e = ending;
    const int open_before = open_descriptors();
    const Pair pair = open_pair();
    const int handle = inet_add_socket(pair.watched, never_called, nullptr, nullptr);
    ASSERT_GE(handle, 0);
    const int waiting = step_select();  // the next sets hold the watcher
    const SelectCall held = select_call(waiting);
    ASSERT_TRUE(FD_ISSET(pair.watched, &held.read_set));

    vexo::inet::retire_socket(handle, pair.watched);
    EXPECT_EQ(g_closes, 0) << "closed while select may wait on it";
    if (e == "the descriptor readable") {
      ASSERT_EQ(send(pair.peer, "x", 1, 0), 1);
    }
    if (e == "another wake-up") wake();
    if (e == "a failed select") fail_next_select(1, EINTR);
    step_select();

    EXPECT_EQ(g_closes, 1);
    EXPECT_TRUE(g_select_returned_at_close);
    // Never a time-out: the retire's wake-up is there, whatever else is.
    const int ready = e == "a failed select" ? -1 : e == "the descriptor readable" ? 2 : 1;
    EXPECT_EQ(select_call(waiting).result, ready);
    close(pair.peer);
    EXPECT_EQ(open_descriptors(), open_before);
  }
}

// Retired by code the loop thread runs, where no select is under way: closed before the
// retire returns.
struct OnLoopThread {
  std::atomic<int> handle{-1};
  std::atomic<int> fd{-1};
  std::atomic<int> closes_on_return{-1};
  void retire() {
    vexo::inet::retire_socket(handle, fd);
    closes_on_return = g_closes.load();
  }
};
OnLoopThread g_on_loop;

void retire_in_timer(void *) { g_on_loop.retire(); }
int retire_in_socket_callback(int) {
  g_on_loop.retire();
  return 0;
}

TEST_F(Retire, ADescriptorRetiredOnTheLoopThreadIsClosedAtOnce) {
  const char *const places[] = {"a timer callback", "its own socket callback"};
  for (const char *place : places) {
    SCOPED_TRACE(place);
    const std::string p = place;
    const int open_before = open_descriptors();
    const Pair pair = open_pair();
    g_on_loop.fd = pair.watched;
    g_on_loop.closes_on_return = -1;
    if (p == "a timer callback") {
      g_on_loop.handle = inet_add_socket(pair.watched, never_called, nullptr, nullptr);
      ASSERT_GE(inet_add_high_precision_timer(retire_in_timer, nullptr, 1, INET_TIMER_ONESHOT), 0);
    } else {
      g_on_loop.handle = inet_add_socket(pair.watched, retire_in_socket_callback, nullptr, nullptr);
      ASSERT_EQ(send(pair.peer, "x", 1, 0), 1);
    }
    ASSERT_GE(g_on_loop.handle, 0);
    ASSERT_TRUE(eventually([] { return g_on_loop.closes_on_return.load() != -1; }));
    EXPECT_EQ(g_on_loop.closes_on_return, 1);
    close(pair.peer);
    EXPECT_EQ(open_descriptors(), open_before);
  }
}

}  // namespace
}  // namespace vexo::test
