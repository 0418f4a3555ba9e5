// Ring buffer callbacks: registration rules, order, the push callbacks under the buffer's
// lock, and the latest-unit callbacks without it, removed safely while readers walk them.

#include <errno.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ringbuffer/record.h"
#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

std::string g_calls;

void call_a(void *arg) { g_calls += 'A' + std::to_string(reinterpret_cast<intptr_t>(arg)); }
void call_b(void *arg) { g_calls += 'B' + std::to_string(reinterpret_cast<intptr_t>(arg)); }
void call_c(void *arg) { g_calls += 'C' + std::to_string(reinterpret_cast<intptr_t>(arg)); }
void *arg(intptr_t value) { return reinterpret_cast<void *>(value); }

using Register = int (*)(::ringbuffer *, ringbuffer_callback, void *);
using Unregister = int (*)(::ringbuffer *, ringbuffer_callback);
struct CallbackList {
  const char *what;
  Register add;
  Unregister remove;
};
constexpr CallbackList kLists[] = {
    {"push", ringbuffer_register_push_cb, ringbuffer_unregister_push_cb},
    {"latest", ringbuffer_register_latest_cb, ringbuffer_unregister_latest_cb},
};

TEST(Callbacks, OneFunctionOncePerListWhateverItsArgument) {
  for (const auto &list : kLists) {
    SCOPED_TRACE(list.what);
    Ring ring(100, 4);
    EXPECT_EQ(list.add(ring.rb, call_a, arg(1)), 0);
    EXPECT_EQ(list.add(ring.rb, call_a, arg(2)), -1);
    EXPECT_EQ(list.add(ring.rb, nullptr, arg(1)), -1);
    EXPECT_EQ(list.add(nullptr, call_b, arg(1)), -1);
    EXPECT_EQ(list.remove(ring.rb, call_b), -1);
    EXPECT_EQ(list.remove(ring.rb, nullptr), -1);
    EXPECT_EQ(list.remove(nullptr, call_a), -1);
    EXPECT_EQ(list.remove(ring.rb, call_a), 0);
    EXPECT_EQ(list.remove(ring.rb, call_a), -1);
    EXPECT_EQ(list.add(ring.rb, call_a, arg(3)), 0);
    EXPECT_EQ(list.remove(ring.rb, call_a), 0);
  }
  Ring ring(100, 4);  // one function may be on both lists
  EXPECT_EQ(ringbuffer_register_push_cb(ring.rb, call_a, arg(1)), 0);
  EXPECT_EQ(ringbuffer_register_latest_cb(ring.rb, call_a, arg(1)), 0);
  EXPECT_EQ(ringbuffer_unregister_push_cb(ring.rb, call_a), 0);
  EXPECT_EQ(ringbuffer_unregister_latest_cb(ring.rb, call_a), 0);
}

TEST(Callbacks, RunNewestRegistrationFirstWithTheirOwnArguments) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  for (const auto &list : kLists) {
    ASSERT_EQ(list.add(ring.rb, call_a, arg(1)), 0);
    ASSERT_EQ(list.add(ring.rb, call_b, arg(2)), 0);
    ASSERT_EQ(list.add(ring.rb, call_c, arg(3)), 0);
    ASSERT_EQ(list.remove(ring.rb, call_b), 0);
  }
  g_calls.clear();
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(g_calls, "C3A1");
  g_calls.clear();
  ring.push(10);
  EXPECT_EQ(g_calls, "C3A1");
  g_calls.clear();
  ASSERT_EQ(reader.latest(), 0);  // a newest unit: no latest-unit callbacks
  reader.put();
  EXPECT_EQ(g_calls, "");
  for (const auto &list : kLists) {
    list.remove(ring.rb, call_a);
    list.remove(ring.rb, call_c);
  }
}

int g_trylock_result;
void try_the_lock(void *rb) {
  auto *record = ringbuffer::record_of(static_cast<::ringbuffer *>(rb));
  g_trylock_result = pthread_mutex_trylock(&record->lock);
  if (g_trylock_result == 0) pthread_mutex_unlock(&record->lock);
}

TEST(Callbacks, PushCallbacksRunUnderTheLockAndLatestOnesWithout) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ASSERT_EQ(ringbuffer_register_push_cb(ring.rb, try_the_lock, ring.rb), 0);
  ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, try_the_lock, ring.rb), 0);
  g_trylock_result = -1;
  ring.push(10);
  EXPECT_EQ(g_trylock_result, EBUSY);
  ring.reserve(100);  // covers the newest unit
  g_trylock_result = -1;
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(g_trylock_result, 0);
  ringbuffer_unregister_push_cb(ring.rb, try_the_lock);
  ringbuffer_unregister_latest_cb(ring.rb, try_the_lock);
}

// A push callback that sends a reader for the unit being pushed (the usual way to wake a
// viewer's thread) and lingers: the reader's get, made while the callback still runs, ends
// with the unit, as it did when the get waited for the buffer's lock.
std::atomic<bool> g_reader_sent{false};
void send_the_reader(void *) {
  g_reader_sent.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(Callbacks, AReaderSentByAPushCallbackGetsTheUnitBeingPushed) {
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "the first unit" : "a later unit");
    Ring ring(100, 4);
    Reader reader(ring.key);
    if (!first) ring.push(10);
    ASSERT_EQ(ringbuffer_register_push_cb(ring.rb, send_the_reader, nullptr), 0);
    g_reader_sent.store(false);
    int result = -1;
    uint32_t seq = 0;
    std::thread viewer([&] {
      while (!g_reader_sent.load()) std::this_thread::yield();
      result = reader.latest();
      seq = reader.cursor.seq;
    });
    ring.push(20);
    viewer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seq, first ? 1u : 2u);
    reader.put();
    ringbuffer_unregister_push_cb(ring.rb, send_the_reader);
  }
}

// A latest-unit callback that asks the writer for a unit: the reader's next try succeeds.
void produce(void *ring) { static_cast<Ring *>(ring)->push(10); }

TEST(LatestCallbacks, MayCallTheWriterOfTheSameBuffer) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, produce, &ring), 0);
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(reader.cursor.seq, 0u);
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_EQ(reader.cursor.seq, 1u);
  reader.put();
  ringbuffer_unregister_latest_cb(ring.rb, produce);
}

struct SelfRemoving {
  ::ringbuffer *rb;
  int calls = 0;
  int removal = 1;
};
void remove_self(void *arg) {
  auto *self = static_cast<SelfRemoving *>(arg);
  ++self->calls;
  self->removal = ringbuffer_unregister_latest_cb(self->rb, remove_self);
}
SelfRemoving g_other_removed;
void remove_other(void *arg) {
  auto *rb = static_cast<::ringbuffer *>(arg);
  g_other_removed.removal = ringbuffer_unregister_latest_cb(rb, call_a);
  ++g_other_removed.calls;
}

TEST(LatestCallbacks, RemovalFromInsideACallbackTakesEffectForTheNextWalk) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  g_other_removed = SelfRemoving{};  // a repeated run starts from no calls
  SelfRemoving self{ring.rb};
  ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, call_a, arg(1)), 0);
  ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, remove_self, &self), 0);
  ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, remove_other, ring.rb), 0);
  g_calls.clear();
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(self.removal, 0);
  EXPECT_EQ(g_other_removed.removal, 0);
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(g_other_removed.calls, 2);
  EXPECT_EQ(g_calls, "");  // removed before the walk reached it
  EXPECT_EQ(ringbuffer_unregister_latest_cb(ring.rb, remove_self), -1);
  EXPECT_EQ(ringbuffer_unregister_latest_cb(ring.rb, remove_other), 0);
}

// A reader ending the stream from its latest-unit callback: the callback removes itself,
// destroys the buffer and detaches the last reader, which frees the buffer while the walk
// that called it is still under way. Other callbacks may come before or after it on the
// list (each removes itself too, or its entry would outlive the buffer).
struct StreamEnd {
  ::ringbuffer *rb;
  ringbuffer_reader cursor;
};
void end_stream(void *arg) {
  auto *end = static_cast<StreamEnd *>(arg);
  g_calls += 'E';
  EXPECT_EQ(ringbuffer_unregister_latest_cb(end->rb, end_stream), 0);
  ringbuffer_destroy(end->rb);
  ringbuffer_detach(&end->cursor);
}
void leave_a(void *rb) {
  g_calls += 'A';
  EXPECT_EQ(ringbuffer_unregister_latest_cb(static_cast<::ringbuffer *>(rb), leave_a), 0);
}
void leave_b(void *rb) {
  g_calls += 'B';
  EXPECT_EQ(ringbuffer_unregister_latest_cb(static_cast<::ringbuffer *>(rb), leave_b), 0);
}

TEST(LatestCallbacks, ACallbackMayDestroyTheBufferAndDetachItsLastReader) {
  struct Case {
    const char *registered;  // oldest first: E ends the stream, A and B only leave
    const char *calls;
  };
  constexpr Case kCases[] = {{"E", "E"}, {"AE", "EA"}, {"EB", "BE"}, {"AEB", "BEA"}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.registered);
    const int32_t key = fresh_key();
    StreamEnd end{ringbuffer_create(key, 100, 4), {}};
    ASSERT_NE(end.rb, nullptr);
    ASSERT_EQ(ringbuffer_attach(key, &end.cursor), 0);
    for (const char *name = c.registered; *name != '\0'; ++name) {
      const bool ends = *name == 'E';
      const ringbuffer_callback fn = ends ? end_stream : *name == 'A' ? leave_a : leave_b;
      void *const fn_arg = ends ? static_cast<void *>(&end) : end.rb;
      ASSERT_EQ(ringbuffer_register_latest_cb(end.rb, fn, fn_arg), 0);
    }
    g_calls.clear();
    ringbuffer_unit unit;
    EXPECT_EQ(ringbuffer_get_latest_unit(&end.cursor, &unit), RINGBUFFER_ERR_UNAVAILABLE);
    EXPECT_EQ(g_calls, c.calls);
  }
}

// Each round hands a callback a fresh argument, removes the callback while a reader is
// inside it, then frees the argument at once. The callback holds the reader inside until
// the removal has begun (its entry's function is cleared), then looks at its argument
// again: a removal that returned without waiting for the call has freed it by then (ASan)
// or marked it dead.
struct Target {
  ::ringbuffer *rb;
  std::atomic<bool> live{true};
  std::atomic<bool> entered{false};
  std::atomic<int> during_removal{0};
};
std::atomic<int> g_dead_calls{0};

void visit(void *arg);

bool removal_begun(::ringbuffer *rb) {
  auto *record = ringbuffer::record_of(rb);
  ringbuffer::Locked lock(&record->lock);
  for (list_head *link = record->latest_cbs.next; link != &record->latest_cbs; link = link->next) {
    if (ringbuffer::entry_of(link)->fn == visit) return false;
  }
  return true;
}

void visit(void *arg) {
  auto *target = static_cast<Target *>(arg);
  if (!target->live.load()) ++g_dead_calls;
  target->entered = true;
  while (!removal_begun(target->rb)) sched_yield();
  for (int i = 0; i < 20; ++i) sched_yield();  // the remover must still be waiting
  if (!target->live.load()) ++g_dead_calls;
  ++target->during_removal;
}

TEST(LatestCallbacks, RemovalNeverReturnsWhileACallStartsOrRuns) {
  Ring ring(100, 4);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      Reader reader(ring.key);
      while (!stop.load()) EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
    });
  }
  for (int round = 0; round < 300; ++round) {
    auto *target = new Target;
    target->rb = ring.rb;
    ASSERT_EQ(ringbuffer_register_latest_cb(ring.rb, visit, target), 0);
    while (!target->entered.load()) sched_yield();
    ASSERT_EQ(ringbuffer_unregister_latest_cb(ring.rb, visit), 0);
    EXPECT_GE(target->during_removal.load(), 1) << "round " << round;
    target->live = false;
    delete target;
  }
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(g_dead_calls, 0);
}

}  // namespace
}  // namespace vexo::test
