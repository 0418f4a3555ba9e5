// Which resolver calls may wait for the loop. A start served from held addresses and a
// stop or free of a closed lookup need nothing of the loop, so they return while a loop
// callback runs; callbacks made in the caller's own thread run without the loop's lock.
// Both are shown with a loop callback that blocks until the test releases it: nothing
// here can pass by luck, and nothing waits longer than 10 s for what should not happen.

#include <stdio.h>
#include <unistd.h>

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

// A success callback on the loop thread holds the resolver's lock until it returns: a
// start served from held addresses of another key waits for it (it never waits for the
// loop's lock alone: CallsThatNeedNothingOfTheLoopNeverWaitForIt), and is served once it
// has returned.
struct BlockingSuccess {
  std::atomic<bool> inside{false};
  std::atomic<bool> released{false};
};
void block_in_success(uint32_t, void *arg) {
  auto *blocking = static_cast<BlockingSuccess *>(arg);
  blocking->inside = true;
  EXPECT_TRUE(eventually([&] { return blocking->released.load(); }, kPatience));
}
std::atomic<int> g_servers_asked{0};
int count_and_name_ns1(uint32_t *first, uint32_t *, uint32_t *) {
  ++g_servers_asked;
  *first = ip(kNs1);
  return 0;
}

TEST_F(Locking, ServedStartWaitsForARunningCallbackOfAnyLookup) {
  Recorder held;
  held.start("three.test");
  ASSERT_TRUE(held.wait_for(1));  // two more addresses held

  primary.drain();

  // The blocking lookup is answered only once its start has returned: a start that sends
  // waits for the loop's lock to register its run, and so for a running callback.
  BlockingSuccess blocking;
  EXPECT_EQ(dns_query_start("missing.test", block_in_success, nullptr, &blocking), 0);
  Query q;
  ASSERT_TRUE(primary.receive(&q));
  primary.send_to(q, answer_to(q, {ip("127.1.0.9")}));
  ASSERT_TRUE(eventually([&] { return blocking.inside.load(); }));

  register_get_dns_server_handle(count_and_name_ns1);
  g_servers_asked = 0;
  std::atomic<bool> returned{false};
  std::vector<Event> served;
  std::thread starter([&] {
    served = held.start("three.test");
    returned = true;
  });
  // Asked for its servers, the start goes on to the resolver's lock, which it cannot have.
  ASSERT_TRUE(eventually([] { return g_servers_asked > 0; }));
  const bool returned_while_inside = returned;
  blocking.released = true;
  starter.join();
  EXPECT_FALSE(returned_while_inside);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_TRUE(served[0].ok && served[0].in_caller);
  EXPECT_EQ(held.count(), 2);  // and no query: nothing more came
  EXPECT_EQ(dns_query_free("missing.test", block_in_success, nullptr, &blocking), 0);
}

// A server callback that calls the loop or the resolver while the loop thread runs a pass
// that needs the resolver: a tick of an open lookup, or a loop callback starting a lookup.
// The interleaving is forced: the callback waits inside until a loop timer callback,
// due with the tick, has begun the pass, and only then makes its call, which needs the
// loop's lock until the pass ends. Calls of the server callback are counted, to show
// they stay one at a time. A deadlock cannot be undone: the binary ends at the first.
enum class ServerCall { kLoop, kStop, kFree };
struct CallingServers {
  ServerCall call = ServerCall::kLoop;
  Recorder *open = nullptr;  // the lookup the loop ticks
  Recorder *loop_starter = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<bool> inside{false};
  std::atomic<bool> pass_begun{false};
  std::atomic<int> calls_inside{0};
  std::atomic<int> most_inside{0};
  int result = -2;
};
CallingServers g_calling;

int servers_that_call_out(uint32_t *first, uint32_t *, uint32_t *) {
  CallingServers &c = g_calling;
  const int inside = ++c.calls_inside;
  if (inside > c.most_inside) c.most_inside = inside;
  *first = ip(kSilent);
  if (c.armed.exchange(false)) {
    c.inside = true;
    EXPECT_TRUE(eventually([&] { return c.pass_begun.load(); }, kPatience));
    if (c.call == ServerCall::kLoop) c.result = inet_del_timer(-7) == -1 ? 0 : -1;
    if (c.call == ServerCall::kStop) c.result = c.open->stop("slow.test");
    if (c.call == ServerCall::kFree) c.result = c.open->free("slow.test");
  }
  --c.calls_inside;
  return 0;
}

void begin_pass(void *) {
  g_calling.pass_begun = true;
  if (g_calling.loop_starter != nullptr) g_calling.loop_starter->start("loop.test");
}

TEST_F(Locking, ServerCallbackMayCallTheLoopAndTheResolverWhileTheLoopNeedsThem) {
  struct Case {
    const char *what;
    ServerCall call;
    bool loop_starts;
  };
  const Case cases[] = {
      {"an inet_ call while the loop ticks a lookup", ServerCall::kLoop, false},
      {"a stop of the lookup the loop ticks", ServerCall::kStop, false},
      {"a free of the lookup the loop ticks", ServerCall::kFree, false},
      {"an inet_ call while a loop callback starts a lookup", ServerCall::kLoop, true},
  };
  Peer silent(kSilent, 53);
  register_get_dns_server_handle(servers_that_call_out);
  int64_t row_us = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    row_us += 10000000;
    at(row_us);
    Recorder open;
    Recorder loop_starter;
    Recorder caller;
    g_calling.call = c.call;
    g_calling.open = &open;
    g_calling.loop_starter = c.loop_starts ? &loop_starter : nullptr;
    g_calling.inside = false;
    g_calling.pass_begun = false;
    g_calling.most_inside = 0;
    g_calling.result = -2;
    open.start("slow.test");  // ticks 1 s from now
    const int begin = inet_add_high_precision_timer(begin_pass, nullptr, 1000, INET_TIMER_ONESHOT);
    ASSERT_GE(begin, 0);  // newer than the tick: the pass meets it first

    g_calling.armed = true;
    std::atomic<bool> returned{false};
    std::thread starter([&] {
      caller.start("other.test");
      returned = true;
    });
    ASSERT_TRUE(eventually([] { return g_calling.inside.load(); }, kPatience));
    at(row_us + 1000000);
    wake();
    if (!eventually([&] { return returned.load(); }, kPatience)) {
      ADD_FAILURE() << "deadlock: the server callback and the loop wait for each other";
      fflush(stdout);
      _exit(1);
    }
    starter.join();
    EXPECT_EQ(g_calling.result, 0);
    EXPECT_EQ(g_calling.most_inside, 1) << "the server callback was called twice at once";
    // The loop callback ran before the pass ended, and so before the start returned.
    if (c.loop_starts) {
      EXPECT_EQ(loop_starter.stop("loop.test"), 0) << "it started nothing";
    }
  }
  g_calling.open = nullptr;
  g_calling.loop_starter = nullptr;
}

}  // namespace
}  // namespace vexo::test
