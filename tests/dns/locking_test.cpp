// Which resolver calls may wait for the loop. A start served from held addresses and a
// stop or free of a closed lookup need nothing of the loop, so they return while a loop
// callback runs; callbacks made in the caller's own thread run without the loop's lock.
// Both are shown with a loop callback that blocks until the test releases it: nothing
// here can pass by luck, and nothing waits longer than 10 s for what should not happen.

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "dns/resolver_fixture.h"

namespace vexo::test {
namespace {

// How long a wait for what should happen at once lasts: about 10 s of 1 ms steps (never
// reading a clock: the loop's is frozen).
constexpr int kPatience = 10000;

// A loop timer callback that holds the loop's lock until release().
class BlockedLoop {
 public:
  BlockedLoop() {
    handle_ = inet_add_high_precision_timer(block, this, 1, INET_TIMER_ONESHOT);
    EXPECT_GE(handle_, 0);
  }
  // Deleting the timer takes the loop's lock: the callback has returned once that returns,
  // or it never runs.
  ~BlockedLoop() {
    release();
    inet_del_timer(handle_);
  }

  // Lets the loop reach the callback and waits until it is inside.
  template <typename Wake>
  bool entered(Wake wake) {
    return eventually([&] {
      wake();
      return inside_.load();
    });
  }
  void release() { released_.set_value_once(); }

 private:
  struct Latch {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    std::atomic<bool> set{false};
    void set_value_once() {
      if (!set.exchange(true)) promise.set_value();
    }
  };
  static void block(void *arg) {
    auto *self = static_cast<BlockedLoop *>(arg);
    const std::shared_future<void> released = self->released_.future;
    self->inside_ = true;
    released.wait();
  }
  int handle_ = -1;
  std::atomic<bool> inside_{false};
  Latch released_;
};

class Locking : public ResolverTest {};

// Runs call on another thread; true if it returned within about 10 s. Otherwise it
// releases the loop, so the call can finish, and returns false.
template <typename Call>
bool returns_while_blocked(BlockedLoop *loop, Call call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  const bool returned = eventually([&] { return done.load(); }, kPatience);
  loop->release();
  caller.join();
  return returned;
}

TEST_F(Locking, CallsThatNeedNothingOfTheLoopNeverWaitForIt) {
  const char *const calls[] = {"start served from held addresses", "stop of a closed lookup",
                               "free of a closed lookup"};
  int64_t row_us = 0;
  for (const char *call : calls) {
    SCOPED_TRACE(call);
    const std::string c = call;
    Recorder r;
    r.start("three.test");
    ASSERT_TRUE(r.wait_for(1));
    ASSERT_EQ(r.stop("three.test"), 0);  // closed, holding two more addresses
    close_pending();
    row_us += 10000;
    at(row_us);

    BlockedLoop loop;
    at(row_us + 1000);  // its deadline
    ASSERT_TRUE(loop.entered([] { wake(); }));
    std::vector<Event> served;
    int result = -2;
    const bool returned = returns_while_blocked(&loop, [&] {
      if (c == "start served from held addresses") served = r.start("three.test");
      if (c == "stop of a closed lookup") result = r.stop("three.test");
      if (c == "free of a closed lookup") result = r.free("three.test");
    });
    EXPECT_TRUE(returned) << "the call waited for the loop's callback";
    if (c == "start served from held addresses") {
      ASSERT_EQ(served.size(), 1u);
      EXPECT_TRUE(served[0].ok);
    } else {
      EXPECT_EQ(result, 0);
    }
  }
}

// Whether the loop's lock was free while a callback in the caller's thread ran: another
// thread takes it (any inet call does) and must get it while the callback still runs. That
// thread is joined only after the start has returned, lest a held lock block both.
std::atomic<bool> g_probing{false};
std::atomic<int> g_loop_lock_free{0};  // 1 free, -1 held, 0 not called
std::atomic<bool> g_took{false};
std::thread g_taker;
std::atomic<int> g_calls{0};
void probe_loop_lock() {
  ++g_calls;
  if (!g_probing) return;
  g_took = false;
  g_taker = std::thread([] {
    inet_del_timer(-7);  // no such timer: only takes and releases the lock
    g_took = true;
  });
  g_loop_lock_free = eventually([] { return g_took.load(); }, kPatience) ? 1 : -1;
}
void probe_success(uint32_t, void *) { probe_loop_lock(); }
void probe_failure(void *, int) { probe_loop_lock(); }

TEST_F(Locking, CallbacksInTheCallersThreadRunWithoutTheLoopsLock) {
  int key = 0;
  g_calls = 0;
  EXPECT_EQ(dns_query_start("three.test", probe_success, probe_failure, &key), 0);
  ASSERT_TRUE(eventually([] { return g_calls > 0; }));  // on the loop thread: not probed
  const char *const outcomes[] = {"success from held addresses", "failure: no servers"};
  for (const char *outcome : outcomes) {
    SCOPED_TRACE(outcome);
    if (std::string(outcome) == "failure: no servers") refuse_servers();
    g_loop_lock_free = 0;
    g_probing = true;
    EXPECT_EQ(dns_query_start("three.test", probe_success, probe_failure, &key), 0);
    g_probing = false;
    ASSERT_TRUE(g_taker.joinable()) << "no callback in the caller's thread";
    g_taker.join();
    EXPECT_EQ(g_loop_lock_free, 1);
  }
  EXPECT_EQ(dns_query_free("three.test", probe_success, probe_failure, &key), 0);
}

}  // namespace
}  // namespace vexo::test
