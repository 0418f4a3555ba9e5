// The test kernel's own promises: virtual time stands still while a command thread
// runs and jumps to exactly the next deadline once everyone waits; the GPIO write log
// stays bounded and never loses writes silently.
#include <atomic>

#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

constexpr int64_t kMs = 1000000;

class Timeline : public SimTest {};

struct SleepingWork {
  work_struct work;
  unsigned ms;
  std::atomic<int64_t> woke{-1};
};

void sleep_then_note(work_struct *work) {
  auto *self = reinterpret_cast<SleepingWork *>(work);
  msleep(self->ms);
  self->woke = kernel::clock_now_ns();
}

TEST_F(Timeline, TimeStandsStillWhileTheCommandThreadRunsAndJumpsToEachDeadline) {
  SleepingWork a{{}, 5}, b{{}, 12};
  tp_work_init(&a.work, sleep_then_note);
  tp_work_init(&b.work, sleep_then_note);
  on_command_thread([&] {
    const int64_t start = kernel::clock_now_ns();
    queue_work(system_long_wq, &a.work);
    queue_work(system_long_wq, &b.work);
    // Neither work runs until this thread waits in the kernel: time has not moved.
    EXPECT_EQ(kernel::clock_now_ns(), start);
    EXPECT_EQ(a.woke, -1);
    msleep(8);
    EXPECT_EQ(kernel::clock_now_ns(), start + 8 * kMs);
    EXPECT_EQ(a.woke, start + 5 * kMs);
    EXPECT_EQ(b.woke, -1);
    EXPECT_TRUE(flush_work(&b.work));
    EXPECT_EQ(b.woke, start + 12 * kMs);
    EXPECT_EQ(kernel::clock_now_ns(), start + 12 * kMs);
  });
}

TEST_F(Timeline, AContendedMutexCountsAsBlocked) {
  static mutex lock;
  mutex_init(&lock);
  struct Holder {
    work_struct work;
  } holder{};
  tp_work_init(&holder.work, [](work_struct *) {
    mutex_lock(&lock);
    msleep(30);
    mutex_unlock(&lock);
  });
  on_command_thread([&] {
    const int64_t start = kernel::clock_now_ns();
    queue_work(system_long_wq, &holder.work);
    msleep(1);  // the work holds the mutex now
    mutex_lock(&lock);
    EXPECT_EQ(kernel::clock_now_ns(), start + 30 * kMs);
    mutex_unlock(&lock);
  });
  tp_sim_settle();
}

// On the wall clock a sleeping command thread lets the workers run too: the work queued
// before the sleep holds the CPU when the sleep ends, so it has run by then.
TEST_F(Timeline, ASleepOnTheWallClockLetsTheWorkersRun) {
  static std::atomic<bool> ran;
  ran = false;
  work_struct note{};
  tp_work_init(&note, [](work_struct *) { ran = true; });
  kernel::set_clock_mode(kernel::ClockMode::real_time);
  on_command_thread([&] {
    queue_work(system_long_wq, &note);
    EXPECT_FALSE(ran);
    msleep(1);
    EXPECT_TRUE(ran);
  });
  tp_sim_settle();
}

// A stop taken 1500 ms into a move ends where the ramp says: the steps made by then,
// and as many more as the ramp had climbed, each at its exact period.
TEST_F(Timeline, AStopAfterASleepEndsWhereTheRampSays) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=300"), 0);
  const int x = open();
  StepLog log;
  int64_t start = 0;
  on_command_thread([&] {
    start = kernel::clock_now_ns();
    EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, 0, 0, 3000), 0);
    msleep(1500);
    EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
    msleep(500);
  });
  const auto steps = log.take();
  ASSERT_FALSE(steps.empty());
  size_t before = 0;
  while (before < steps.size() && steps[before].time_ns <= start + 1500 * kMs) ++before;
  ASSERT_GT(before, 0u);
  const tp_sim_step &last = steps[before - 1];
  EXPECT_EQ(steps.front().time_ns, start);
  for (size_t k = 1; k < steps.size(); ++k)
    EXPECT_EQ(steps[k].time_ns, steps[k - 1].time_ns + steps[k - 1].period_ns) << k;
  EXPECT_EQ(state(x).steps, last.steps + last.accel_index);
  EXPECT_EQ(steps.back().period_ns, 0);
  EXPECT_EQ(steps.back().steps, last.steps + last.accel_index);
  motor_run_time run_time{};
  ASSERT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_RUN_TIME, &run_time), 0);
  // The move work looks every millisecond, from the start, for the run's end.
  const int64_t ended = steps.back().time_ns - start;
  EXPECT_EQ(run_time.run_time_ms, (ended + kMs - 1) / kMs);
}

struct LogCase {
  int writes;
  size_t kept;
  bool warns;
};

// Three lines held for the test's writes, given back at its end.
class WriteLog : public SimTest, public testing::WithParamInterface<LogCase> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(gpio_request_array(kHeld, 3), 0);
  }
  void TearDown() override {
    gpio_free_array(kHeld, 3);
    SimTest::TearDown();
  }
  static constexpr gpio kHeld[3] = {{100, 0, "log"}, {101, 0, "log"}, {102, 0, "log"}};
};

TEST_P(WriteLog, KeepsTheLastWritesAndCountsEveryOne) {
  const LogCase c = GetParam();
  for (int i = 0; i < c.writes; ++i) gpio_set_value(100 + i % 3, i & 1);
  EXPECT_EQ(kernel::line_writes(100), (c.writes + 2) / 3);
  EXPECT_EQ(kernel::line_writes(102), c.writes / 3);
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), c.kept);
  if (c.kept) {
    EXPECT_EQ(writes.back().line, 100u + (c.writes - 1) % 3);
    EXPECT_EQ(writes.front().line, 100u + (c.writes - c.kept) % 3);
  }
  const auto warnings = kernel::take_warnings();
  EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
  if (c.warns) {
    EXPECT_EQ(warnings[0], "the GPIO write log was read after dropping " +
                               std::to_string(c.writes - 4096) + " writes");
  }
  EXPECT_EQ(kernel::line_writes(100), 0);  // drained
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteLog,
                         testing::Values(LogCase{0, 0, false}, LogCase{10, 10, false},
                                         LogCase{4096, 4096, false}, LogCase{4097, 4096, true},
                                         LogCase{100000, 4096, true}));

TEST_P(WriteLog, DiscardingTheLogIsNotReadingIt) {
  for (int i = 0; i < GetParam().writes; ++i) gpio_set_value(101, i & 1);
  kernel::discard_line_writes();
  EXPECT_EQ(kernel::line_writes(101), 0);
  EXPECT_TRUE(kernel::take_line_writes().empty());
}

}  // namespace
}  // namespace tiltpan::test
