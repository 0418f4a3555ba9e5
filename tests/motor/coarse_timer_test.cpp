// Coarse timers: the test kernel's tick-rounded expiries and sleeps and its busy-waits on
// virtual time, then the module on such a kernel, stepping from the step timer (one
// step per tick at most) or, with CONFIG_MOTOR_PROCESS_STEPPING, from process context
// at the rates the ramp asks for.
#include <atomic>

#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

constexpr int64_t kMs = 1000000;
constexpr unsigned kTick = 4 * kMs;  // Debian's HZ=250 without high-resolution timers
const std::string kProcessStepping = "CONFIG_MOTOR_PROCESS_STEPPING=1 ";

class CoarseTimers : public SimTest {
 protected:
  // Moves the virtual clock to the next multiple of `multiple`, so ticks fall on round
  // offsets from there (a command thread's call).
  static int64_t align(int64_t multiple) {
    ktime_t at = (kernel::clock_now_ns() / multiple + 1) * multiple;
    schedule_hrtimeout_range(&at, 0, HRTIMER_MODE_ABS);
    EXPECT_EQ(kernel::clock_now_ns(), at);
    return at;
  }
};

struct RecordingTimer {
  hrtimer timer;
  int64_t interval;
  std::vector<int64_t> fired;
};

enum hrtimer_restart record_and_forward(hrtimer *timer) {
  auto *self = reinterpret_cast<RecordingTimer *>(timer);
  self->fired.push_back(kernel::clock_now_ns());
  if (self->fired.size() == 4) return HRTIMER_NORESTART;
  hrtimer_forward_now(timer, self->interval);
  return HRTIMER_RESTART;
}

struct TickCase {
  unsigned resolution;
  int64_t delay, interval;
  std::vector<int64_t> fired;  // offsets from the start, ms
};

TEST_F(CoarseTimers, ExpiriesWaitForTheFirstTickAtOrAfterTheirTime) {
  const TickCase cases[] = {
      {1, 0, 1 * kMs, {0, 1, 2, 3}},       // high resolution: exact
      {kTick, 0, 1 * kMs, {0, 4, 8, 12}},  // one period per tick, the rest skipped
      {kTick, 1 * kMs, 1 * kMs, {4, 8, 12, 16}},
      {kTick, 0, 10 * kMs, {0, 12, 20, 32}},    // whole periods from the expiry, rounded
      {10 * kMs, 0, 3 * kMs, {0, 10, 20, 30}},  // HZ=100
  };
  for (const TickCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " " << c.delay << " " << c.interval);
    kernel::set_timer_resolution(c.resolution);
    RecordingTimer recording{{}, c.interval, {}};
    hrtimer_init(&recording.timer, 1, HRTIMER_MODE_REL);
    recording.timer.function = record_and_forward;
    on_command_thread([&] {
      const int64_t start = align(20 * kMs);
      hrtimer_start(&recording.timer, c.delay, HRTIMER_MODE_REL);
      msleep(40);
      std::vector<int64_t> offsets;
      for (int64_t at : recording.fired) offsets.push_back((at - start) / kMs);
      EXPECT_EQ(offsets, c.fired);
      for (int64_t at : recording.fired) EXPECT_EQ((at - start) % kMs, 0);
    });
  }
}

struct SleepCase {
  unsigned resolution;
  int64_t expires;
  hrtimer_mode mode;
  int64_t woke;  // offset from the start, ns
};

TEST_F(CoarseTimers, HighResolutionSleepsWakeOnATick) {
  const SleepCase cases[] = {
      {1, 1234567, HRTIMER_MODE_REL, 1234567},
      {kTick, 1 * kMs, HRTIMER_MODE_REL, 4 * kMs},
      {kTick, 4 * kMs, HRTIMER_MODE_REL, 4 * kMs},  // on a tick: no later
      {kTick, 5 * kMs, HRTIMER_MODE_ABS, 8 * kMs},
  };
  for (const SleepCase &c : cases) {
    SCOPED_TRACE(c.expires);
    kernel::set_timer_resolution(c.resolution);
    on_command_thread([&] {
      const int64_t start = align(20 * kMs);
      ktime_t expires = c.mode == HRTIMER_MODE_ABS ? start + c.expires : c.expires;
      schedule_hrtimeout_range(&expires, 1000, c.mode);
      EXPECT_EQ(kernel::clock_now_ns() - start, c.woke);
    });
  }
}

// A busy-wait keeps its CPU: time moves under it, a timer still fires at its time, a
// sleeper whose time has come waits until the busy thread yields, and then runs first.
TEST_F(CoarseTimers, BusyWaitsMoveTimeWhileTheirThreadKeepsRunning) {
  kernel::set_timer_resolution(kTick);
  static std::atomic<int64_t> sleeper_woke, start, after_delays, after_yield, timer_fired;
  static std::atomic<bool> sleeper_ran_before_yield, yielded;
  sleeper_woke = start = after_delays = after_yield = timer_fired = -1;
  static hrtimer timer;
  hrtimer_init(&timer, 1, HRTIMER_MODE_REL);
  timer.function = [](hrtimer *) {
    timer_fired = kernel::clock_now_ns();
    return HRTIMER_NORESTART;
  };
  work_struct sleeper{}, busy{};
  tp_work_init(&sleeper, [](work_struct *) {
    msleep(3);
    sleeper_woke = kernel::clock_now_ns();
  });
  tp_work_init(&busy, [](work_struct *) {
    start = kernel::clock_now_ns();
    hrtimer_start(&timer, 5 * kMs, HRTIMER_MODE_REL);
    udelay(10000);
    ndelay(1234);
    after_delays = kernel::clock_now_ns();
    sleeper_ran_before_yield = sleeper_woke != -1;
    yielded = cond_resched() != 0;
    after_yield = kernel::clock_now_ns();
  });
  on_command_thread([&] {
    align(20 * kMs);
    queue_work(system_long_wq, &sleeper);  // runs first, and sleeps
    queue_work(system_long_wq, &busy);
    EXPECT_TRUE(flush_work(&busy));
    flush_work(&sleeper);
  });
  EXPECT_EQ(after_delays - start, 10 * kMs + 1234);
  EXPECT_EQ(timer_fired - start, 8 * kMs);  // 5 ms, on the tick after
  EXPECT_FALSE(sleeper_ran_before_yield);
  EXPECT_TRUE(yielded);
  EXPECT_EQ(sleeper_woke, after_delays);  // it ran at the yield, taking no time
  EXPECT_EQ(after_yield, after_delays);
  on_command_thread([] { EXPECT_EQ(cond_resched(), 0); });  // nobody waits: nothing to yield to
  // Busy-waiting under a spinlock stalls every CPU that wants it: misuse.
  on_command_thread([] {
    static raw_spinlock_t lock;
    tp_raw_spin_lock_init(&lock);
    tp_raw_spin_lock(&lock);
    udelay(10);
    tp_raw_spin_unlock(&lock);
  });
  EXPECT_EQ(kernel::take_warnings(),
            std::vector<std::string>{"udelay with interrupts masked or a spinlock held"});
}

// --- the module on coarse timers ---

struct Move {
  int type;
  int flags;
  uint16_t speed;
  int16_t value;
};

// What a table of moves did: each step (time from the move's first step, period, rate,
// ramp state and row, position) and whether it ran from process context, the coil
// writes (time, line, level), the position and run time after each move.
using Step = std::tuple<int64_t, int64_t, int, int, int, int>;
using Write = std::tuple<int64_t, unsigned, int>;
struct Outcome {
  std::vector<Step> steps;
  std::vector<int> from_process;
  std::vector<Write> writes;
  std::vector<int> positions;
  uint64_t run_time_ms = 0;
};

// Each move runs to its end, so the write log (4096 entries) holds all of its writes.
const Move kMoves[] = {
    {MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 600},     // ramps to the top rate and back
    {MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 300, 100},   // back at 341 steps/s
    {MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 20},      // too short to leave the ramp start
    {MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 50, -30},    // 56 steps/s, below the ramp
    {MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 1000, 400},  // capped at the top rate
};

class CoarseModule : public CoarseTimers {
 protected:
  Outcome run(unsigned resolution, const std::string &extra) {
    Outcome out;
    kernel::set_timer_resolution(resolution);
    EXPECT_EQ(load(kX + kYOff + extra), 0);
    const int x = open();
    for (const Move &move : kMoves) {
      StepLog log;
      kernel::discard_line_writes();
      on_command_thread([&] {
        align(kTick);
        EXPECT_EQ(act(x, move.type, move.flags, move.speed, move.value), 0);
      });
      tp_sim_settle();
      const auto steps = log.take();
      EXPECT_FALSE(steps.empty());
      if (steps.empty()) continue;
      // Times from the move's first step: the moves start at different instants.
      const int64_t first = steps.front().time_ns;
      for (const tp_sim_step &s : steps) {
        out.steps.emplace_back(s.time_ns - first, s.period_ns, s.freq, s.ramp_state, s.accel_index,
                               s.steps);
        out.from_process.push_back(s.process);
      }
      for (const kernel::LineWrite &w : kernel::take_line_writes())
        out.writes.emplace_back(w.ns - first, w.line, w.level);
      out.positions.push_back(state(x).steps);
    }
    motor_run_time run_time{};
    EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_RUN_TIME, &run_time), 0);
    out.run_time_ms = run_time.run_time_ms;
    EXPECT_EQ(unload(), 0);
    return out;
  }
};

TEST_F(CoarseModule, ProcessSteppingKeepsTheFineTimersStepTimes) {
  const Outcome fine = run(1, "");
  const Outcome process = run(kTick, kProcessStepping);
  ASSERT_FALSE(fine.steps.empty());
  EXPECT_EQ(process.positions, fine.positions);
  // The timer's move work sees a run's end at its next poll, up to 1 ms later.
  EXPECT_LE(process.run_time_ms, fine.run_time_ms);
  EXPECT_GE(process.run_time_ms + std::size(kMoves), fine.run_time_ms);
  EXPECT_EQ(process.steps, fine.steps);
  EXPECT_EQ(process.writes, fine.writes);
  // Not one step from the step timer
  EXPECT_EQ(process.from_process, std::vector<int>(process.steps.size(), 1));
  EXPECT_EQ(fine.from_process, std::vector<int>(fine.steps.size(), 0));
}

TEST_F(CoarseModule, TheStepTimerStepsOncePerTickAtMost) {
  const Outcome fine = run(1, "");
  const Outcome coarse = run(kTick, "");
  EXPECT_EQ(coarse.positions, fine.positions);  // the same moves, only slower
  EXPECT_GT(coarse.run_time_ms, fine.run_time_ms + 2000);
  for (size_t k = 1; k < coarse.steps.size(); ++k) {
    const int64_t at = std::get<0>(coarse.steps[k]);
    if (std::get<1>(coarse.steps[k - 1]) == 0) continue;  // a new move
    EXPECT_EQ(at % kTick, 0) << k;
    EXPECT_GE(at - std::get<0>(coarse.steps[k - 1]), kTick) << k;
  }
}

// Both motors step from process context on one CPU (the test kernel runs one thread at a
// time): at their top rates without ramps each busy-waits every period, and yields after
// each step, so both progress, and so does the command thread.
TEST_F(CoarseModule, TwoMotorsSteppingFromProcessContextBothProgress) {
  kernel::set_timer_resolution(kTick);
  ASSERT_EQ(load(kX + kY + kProcessStepping +
                 "CONFIG_X_MOTOR_ACC_AND_DEC_DISABLE=1 CONFIG_Y_MOTOR_ACC_AND_DEC_DISABLE=1"),
            0);
  const int x = open("x-motor"), y = open("y-motor");
  StepLog log;
  on_command_thread([&] {
    EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, 0, 0, 2000), 0);
    EXPECT_EQ(act(y, MOTOR_ACTION_REL_MOVE, 0, 0, 500), 0);
    msleep(300);
    const tp_peek px = peek(0), py = peek(1);
    EXPECT_GT(px.steps, 10);
    EXPECT_GT(py.steps, 10);
    EXPECT_LT(px.steps, 2000);
    EXPECT_LT(py.steps, 500);
    EXPECT_EQ(px.is_rotating, 1);
    EXPECT_EQ(py.is_rotating, 1);
  });
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, 2000);
  EXPECT_EQ(state(y).steps, 500);
  int switches = 0;
  const auto steps = log.take();
  for (size_t k = 1; k < steps.size(); ++k) switches += steps[k].motor != steps[k - 1].motor;
  EXPECT_GT(switches, 100);  // interleaved, not one move after the other
  for (const tp_sim_step &step : steps) EXPECT_EQ(step.process, 1);
}

}  // namespace
}  // namespace tiltpan::test
