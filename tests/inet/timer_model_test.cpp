// Event loop timers against a model of their rules, one loop iteration at a time.
//
// The select seam holds the loop at the start of every select, so between two steps the
// test adds and deletes timers and moves the frozen clock while the loop is parked, and
// each step is one whole iteration: the wait it computed is the time-out of the next
// select. The model is the rule book written out plainly: timers in a list, newest first;
// a pass walks it front to back and reaps deleted entries, fires one-shots and then
// drops them, calls an expired periodic once per elapsed period and moves it on by whole
// periods, and waits until the nearest deadline, between 1 ms and 1 s. Callbacks may
// delete other timers or themselves, or add a timer, from the loop thread.
//
// Wake-ups: a held select only looks, so it reports 1 exactly when a wake-up datagram was
// waiting. A loop that a timer add did not wake, or that still has a datagram queued for
// a pass it already ran, shows there.

#include <algorithm>
#include <deque>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "inet/loop_fixture.h"
#include "support/udp.h"

namespace vexo::test {
namespace {

testing::Environment *const g_loop = testing::AddGlobalTestEnvironment(new LoopEnvironment);

enum class Action { none, delete_other, delete_self, add_one_shot };

// What a callback does, and what it is called with: the same record drives the library's
// timer and the model's.
struct Arg {
  int id;
  Action action;
  int target;  // the id deleted by delete_other
  uint64_t added_interval_ms;
  int handle = -1;  // the library's
};

uint64_t period_us(uint64_t interval_ms) { return interval_ms * 1000; }

// The rules, in the words of the rule book.
class Model {
 public:
  struct Timer {
    int id;
    int mode;
    uint64_t interval_ms;
    uint64_t deadline_us;
    bool deleted;
  };

  // What a callback asks for; the caller applies it to both sides.
  std::vector<int> fired;
  int adds_since_pass = 0;

  void add(int id, int mode, uint64_t interval_ms, uint64_t now) {
    timers_.push_front({id, mode, interval_ms, now + period_us(interval_ms), false});
    ++adds_since_pass;
  }

  // 0 if a timer with this id is still listed (deleted ones too, until reaped), else -1.
  int del(int id) {
    for (Timer &t : timers_) {
      if (t.id == id) {
        t.deleted = true;
        return 0;
      }
    }
    return -1;
  }

  // One pass at now; on_fire(id) runs each callback. Returns the wait in µs.
  template <typename OnFire>
  uint64_t pass(uint64_t now, OnFire on_fire) {
    adds_since_pass = 0;
    uint64_t wait = 1000000;
    // Entries added by callbacks go to the front, ahead of where the walk has got to.
    for (auto it = timers_.begin(); it != timers_.end();) {
      auto next = std::next(it);
      Timer &t = *it;
      if (t.deleted) {
        timers_.erase(it);
      } else if (now < t.deadline_us) {
        wait = std::min(wait, t.deadline_us - now);
      } else if (t.mode == INET_TIMER_PERIODIC) {
        const uint64_t late = now - t.deadline_us;
        const uint64_t period = period_us(t.interval_ms);
        const uint64_t calls = late / period + 1;
        const uint64_t in = period - late % period;
        wait = std::min(wait, in);
        t.deadline_us = now + in;
        for (uint64_t call = 0; call < calls && !t.deleted; ++call) on_fire(t.id);
      } else {
        on_fire(t.id);
        timers_.erase(it);
      }
      it = next;
    }
    return std::max<uint64_t>(wait, 1000);
  }

 private:
  std::list<Timer> timers_;
};

// The library's side: every callback logs its id and does what its record says.
std::deque<Arg> g_args;  // stable addresses; grown by the loop thread only while stepping
std::vector<int> g_fired;
int g_callback_adds = 0;

Arg &arg_of(int id) { return g_args[static_cast<size_t>(id)]; }

void fire(void *raw);

int add_library_timer(Arg &arg, int mode, uint64_t interval_ms) {
  arg.handle = inet_add_high_precision_timer(fire, &arg, interval_ms, mode);
  return arg.handle;
}

void fire(void *raw) {
  Arg &arg = *static_cast<Arg *>(raw);
  g_fired.push_back(arg.id);
  switch (arg.action) {
    case Action::none:
      break;
    case Action::delete_other:
      inet_del_timer(arg_of(arg.target).handle);
      break;
    case Action::delete_self:
      inet_del_timer(arg.handle);
      break;
    case Action::add_one_shot: {
      g_args.push_back({static_cast<int>(g_args.size()), Action::none, -1, 0});
      add_library_timer(g_args.back(), INET_TIMER_ONESHOT, arg.added_interval_ms);
      ++g_callback_adds;
      break;
    }
  }
}

class TimerModel : public LoopTest {
 protected:
  void SetUp() override {
    hold_selects(true);
    wake();
    held_select();
    settle();
  }

  // Steps the loop until no wake-up is left queued: from then on only adds wake it.
  static void settle() {
    while (select_call(step_select() - 1).result != 0) {
    }
  }
  void TearDown() override {
    hold_selects(false);
    LoopTest::TearDown();
  }
};

constexpr uint64_t kIntervalsMs[] = {1, 2, 3, 5, 10, 250, 1000, 1500, 3600000};
constexpr int64_t kStepsUs[] = {0, 200, 999, 1000, 1001, 2000, 5000, 250000, 1000000, 3500000};

TEST_F(TimerModel, SeededSchedulesMatchTheRules) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Model model;
    g_args.clear();
    g_fired.clear();
    g_callback_adds = 0;
    int64_t now = 0;
    at(now);
    std::vector<int> ids;  // every id the test added, live or not

    for (int step = 0; step < 80 && !HasFailure(); ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      // A few adds and deletes while the loop is parked in select.
      for (int op = pick(4); op > 0; --op) {
        if (ids.empty() || pick(3) != 0) {
          const int id = static_cast<int>(g_args.size());
          const int mode = pick(2) ? INET_TIMER_PERIODIC : INET_TIMER_ONESHOT;
          const uint64_t interval = kIntervalsMs[pick(std::size(kIntervalsMs))];
          Action action = static_cast<Action>(pick(8) < 5 ? 0 : 1 + pick(3));
          // A fast periodic timer adding one on every call of a long catch-up would
          // only make the test slow.
          if (mode == INET_TIMER_PERIODIC && interval < 250 && action == Action::add_one_shot) {
            action = Action::none;
          }
          const int target = ids.empty() ? id : ids[static_cast<size_t>(pick(ids.size()))];
          g_args.push_back({id, action, target, kIntervalsMs[pick(6)]});
          ASSERT_GE(add_library_timer(g_args.back(), mode, interval), 0);
          model.add(id, mode, interval, static_cast<uint64_t>(now));
          ids.push_back(id);
        } else {
          const int id = ids[static_cast<size_t>(pick(ids.size()))];
          EXPECT_EQ(inet_del_timer(arg_of(id).handle), model.del(id)) << "deleting " << id;
        }
      }
      // Long hold-ups (the last two steps) are rare.
      now += kStepsUs[pick(pick(10) == 0 ? std::size(kStepsUs) : std::size(kStepsUs) - 2)];
      at(now);

      const bool woken = model.adds_since_pass > 0;
      const size_t library_fired = g_fired.size();
      const size_t args_before = g_args.size();
      const int next = step_select();
      EXPECT_EQ(select_call(next - 1).result, woken ? 1 : 0) << "the wake-up of the adds";

      std::vector<int> fired;
      size_t callback_added = args_before;
      const uint64_t wait = model.pass(static_cast<uint64_t>(now), [&](int id) {
        fired.push_back(id);
        const Arg &a = arg_of(id);
        if (a.action == Action::delete_other) model.del(a.target);
        if (a.action == Action::delete_self) model.del(id);
        if (a.action == Action::add_one_shot) {
          model.add(static_cast<int>(callback_added++), INET_TIMER_ONESHOT, a.added_interval_ms,
                    static_cast<uint64_t>(now));
        }
      });
      EXPECT_EQ(std::vector<int>(g_fired.begin() + static_cast<long>(library_fired), g_fired.end()),
                fired)
          << "firing order and catch-up counts";
      EXPECT_EQ(g_args.size(), callback_added);
      EXPECT_EQ(select_call(next).timeout_us, static_cast<int64_t>(wait)) << "the next wait";
      for (size_t id = args_before; id < g_args.size(); ++id) ids.push_back(static_cast<int>(id));
    }
    for (int id : ids) inet_del_timer(arg_of(id).handle);
    step_select();  // reaps them: no callback may outlive its record
    settle();
  }
}

std::atomic<int> g_readable{0};
int note_readable(int fd) {
  char buf[16];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  ++g_readable;
  return 0;
}
void never(void *) {}

// A new watcher sends no wake-up of its own; a timer added right after it ends the wait,
// even one due long after the loop's own wake-up, and the next wait already watches the
// new socket.
TEST_F(TimerModel, TimerAddedAfterAWatcherEndsTheWaitAndTheWatcherIsServedNext) {
  LoopbackUdp udp;
  udp.send_to_self();  // readable from the start
  const int held = held_select();
  const int watcher = inet_add_socket(udp.fd, note_readable, nullptr, nullptr);
  ASSERT_GE(watcher, 0);
  const int timer = inet_add_timer(never, nullptr, 3600, INET_TIMER_ONESHOT);
  ASSERT_GE(timer, 0);
  const int next = step_select();
  ASSERT_EQ(next, held + 1);
  const SelectCall woken = select_call(held);
  EXPECT_EQ(woken.result, 1) << "the timer add ended the wait";
  EXPECT_FALSE(FD_ISSET(udp.fd, &woken.read_set));
  const SelectCall after = select_call(next);
  EXPECT_TRUE(FD_ISSET(udp.fd, &after.read_set)) << "the next wait watches it";
  step_select();
  EXPECT_EQ(g_readable, 1);
  EXPECT_EQ(inet_del_socket(watcher), 0);
  EXPECT_EQ(inet_del_timer(timer), 0);
  settle();
}

}  // namespace
}  // namespace vexo::test
