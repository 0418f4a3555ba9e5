// Stepping engine: ramp sequences step by step, stops, periods, coil patterns.
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

constexpr int kLines[4] = {10, 11, 12, 13};
// Ramp states as the step observer reports them.
constexpr int kConstant = 0, kAccelerating = 1, kCruising = 2, kDecelerating = 3;

class Engine : public SimTest {
 protected:
  // Runs one relative move of `distance` at `speed` to its end; returns the steps made
  // (the expiry that ends the run, with period 0, is left out).
  std::vector<tp_sim_step> run(const std::string &extra, int16_t distance, uint16_t speed) {
    EXPECT_EQ(load(kX + kYOff + extra), 0);
    const int x = open();
    StepLog steps;
    EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_NO_CLAMP, speed, distance), 0);
    tp_sim_settle();
    auto all = steps.take();
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(all.back().period_ns, 0);
    all.pop_back();
    return all;
  }
  static std::vector<int> freqs(const std::vector<tp_sim_step> &steps) {
    std::vector<int> out;
    for (const tp_sim_step &step : steps) out.push_back(step.freq);
    return out;
  }
};

TEST_F(Engine, ShortMovePeaksLowAndEndsAtTheTableStart) {
  const auto steps = run("", 20, 0);
  std::vector<int> expected(7, 100);
  expected.insert(expected.end(), 6, 110);
  expected.insert(expected.end(), 7, 100);
  EXPECT_EQ(freqs(steps), expected);
  for (size_t k = 0; k < steps.size(); ++k)
    EXPECT_EQ(steps[k].ramp_state, k + 1 < 10 ? kAccelerating : kDecelerating) << k + 1;
  EXPECT_EQ(peek().accel_index, 0);
  EXPECT_EQ(peek().steps, 20);
}

TEST_F(Engine, RampReachesTheRequestedRateThenCruises) {
  const auto steps = run("", 200, 176);  // 176 tenths of a degree per second: 200 steps/s
  ASSERT_EQ(steps.size(), 200u);
  EXPECT_EQ(steps[28].freq, 190);
  for (int k = 30; k <= 171; ++k) EXPECT_EQ(steps[k - 1].freq, 200) << k;
  EXPECT_EQ(steps[29].ramp_state, kCruising);
  EXPECT_EQ(steps[169].ramp_state, kCruising);
  EXPECT_EQ(steps[170].ramp_state, kDecelerating);
  EXPECT_EQ(steps.back().freq, 100);
  EXPECT_EQ(peek().accel_index, 0);
}

TEST_F(Engine, LongMoveCruisesAtNinetyNinePercent) {
  const auto steps = run("", 1000, 0);
  ASSERT_EQ(steps.size(), 1000u);
  EXPECT_LT(steps[87].freq, 990);
  for (int k = 89; k <= 908; ++k) EXPECT_EQ(steps[k - 1].freq, 990) << k;
  for (const tp_sim_step &step : steps) EXPECT_LE(step.freq, 990);
  EXPECT_EQ(steps.back().freq, 100);
  // The period after a step is one second over the rate written in it.
  for (const tp_sim_step &step : steps) EXPECT_EQ(step.period_ns, 1000000000LL / step.freq);
}

TEST_F(Engine, PeriodsFollowTheRateWithRampsOff) {
  for (auto [speed, period] : {std::pair<uint16_t, int64_t>{0, 1000000}, {300, 2932551}}) {
    const auto steps = run("CONFIG_X_MOTOR_ACC_AND_DEC_DISABLE=1", 30, speed);
    ASSERT_EQ(steps.size(), 30u);
    for (const tp_sim_step &step : steps) {
      EXPECT_EQ(step.period_ns, period);
      EXPECT_EQ(step.ramp_state, kConstant);
    }
    EXPECT_EQ(steps[1].time_ns - steps[0].time_ns, period);
    ASSERT_EQ(unload(), 0);
  }
}

TEST_F(Engine, SlowRequestRunsEveryStepAtItsRate) {
  const auto steps = run("", 40, 50);  // 56 steps/s, below the ramp's start
  for (const tp_sim_step &step : steps) {
    EXPECT_EQ(step.freq, 56);
    EXPECT_EQ(step.ramp_state, kConstant);
  }
}

// Stepped clock: the test fires the expiries one by one.
class EngineStepped : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    kernel::set_clock_mode(kernel::ClockMode::stepped);
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(kernel::step_expiry());
  }
  // Issues MOTOR_ACTION_STOP from another thread and waits until the engine was asked.
  std::thread stop_async(int handle) {
    std::thread stopper([this, handle] { EXPECT_EQ(act(handle, MOTOR_ACTION_STOP), 0); });
    wait_for([] { return peek().stop_request == 1; });
    return stopper;
  }
};

TEST_F(EngineStepped, StopWhileAcceleratingDeceleratesOverAsManySteps) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 1000), 0);
  steps(50);
  EXPECT_EQ(peek().accel_index, 50);
  StepLog log;
  std::thread stopper = stop_async(x);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  stopper.join();
  const auto after = log.take();
  EXPECT_EQ(after.size(), 51u);  // 50 steps and the expiry that ends the run
  EXPECT_EQ(peek().steps, 100);
  EXPECT_EQ(peek().accel_index, 0);
  EXPECT_EQ(state(x).is_rotating, 0);
}

TEST_F(EngineStepped, StopAtTheRampStartOrWithRampsOffEndsAtTheNextExpiry) {
  for (const char *extra : {"CONFIG_X_MOTOR_ACC_AND_DEC_DISABLE=1", ""}) {
    SCOPED_TRACE(extra);
    ASSERT_EQ(load(kX + kYOff + extra), 0);
    const int x = open();
    ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, *extra ? 0 : 50, 1000), 0);
    steps(10);
    kernel::take_line_writes();
    std::thread stopper = stop_async(x);
    steps(1);
    EXPECT_EQ(peek().steps, 10);
    const auto writes = kernel::take_line_writes();
    ASSERT_EQ(writes.size(), 4u);  // the lines go idle, no further step
    for (const auto &write : writes) EXPECT_EQ(write.level, 0);
    kernel::set_clock_mode(kernel::ClockMode::free_running);
    stopper.join();
    ASSERT_EQ(unload(), 0);
    kernel::set_clock_mode(kernel::ClockMode::stepped);
  }
}

TEST_F(EngineStepped, ReversingRequestTurnsAtOnceFromTheCurrentRamp) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 1000), 0);
  steps(30);
  EXPECT_EQ(peek().steps, 30);
  StepLog log;
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 0), 0);
  steps(1);
  const auto turn = log.take();
  ASSERT_EQ(turn.size(), 1u);
  EXPECT_EQ(turn[0].steps, 29);
  EXPECT_EQ(turn[0].freq, 210);  // from accel_index 30, not from the table start
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(peek().steps, 0);
  EXPECT_EQ(state(x).direction, -1);
}

// A move commanded during another queues the move work once more, and that run finds
// nothing to do; its line request must not leave inverted lines energised.
TEST_F(EngineStepped, InvertedLinesStayIdleAfterAMoveWorkWithNothingToRun) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_GPIO_OPP=1"), 0);
  const int x = open();
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 100), 0);
  steps(5);  // the move work is running the timer now
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 20), 0);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(peek().steps, 20);
  for (int line : kLines) EXPECT_EQ(kernel::line_level(line), 1) << "line " << line;
}

TEST_F(EngineStepped, FirstStepRunsAsTheTimerStartsAndZeroDistanceEndsAtOnce) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  const int64_t start = kernel::clock_now_ns();
  StepLog log;
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 0), 0);  // already there
  steps(1);
  const auto only = log.take();
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].time_ns, start);
  EXPECT_EQ(only[0].period_ns, 0);
  EXPECT_EQ(peek().is_rotating, 0);
  for (int line : kLines) EXPECT_EQ(kernel::line_level(line), 0);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
}

struct CoilCase {
  const char *params;
  std::vector<int> rows;  // rows of the phase table written by the first steps
  int idle;
};

const uint8_t kPhase[8][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
                              {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}};

TEST_F(Engine, CoilPatternsFollowTheHalfStepTable) {
  const CoilCase cases[] = {
      {"CONFIG_X_MOTOR_DIRECTION=1", {1, 2, 3, 4, 5, 6, 7, 0, 1}, 0},
      {"CONFIG_X_MOTOR_DIRECTION=-1", {7, 6, 5, 4, 3, 2, 1, 0, 7}, 0},
      {"CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_OPP=1", {1, 2, 3, 4, 5, 6, 7, 0, 1}, 1},
      {"CONFIG_X_MOTOR_DIRECTION=0", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"CONFIG_X_MOTOR_DIRECTION=3", {3, 6, 1, 4, 7, 2, 5, 0, 3}, 0},
      // any low byte stays inside the table
      {"CONFIG_X_MOTOR_DIRECTION=-100", {4, 0, 4, 0, 4, 0, 4, 0, 4}, 0},
  };
  for (const CoilCase &c : cases) {
    SCOPED_TRACE(c.params);
    ASSERT_EQ(load(kX + kYOff + c.params), 0);
    const int x = open();
    kernel::take_line_writes();
    ASSERT_EQ(act(x, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 9), 0);
    const auto writes = kernel::take_line_writes();
    ASSERT_EQ(writes.size(), 4 * c.rows.size() + 4);
    for (size_t k = 0; k < c.rows.size(); ++k)
      for (int coil = 0; coil < 4; ++coil) {
        const auto &write = writes[4 * k + coil];
        EXPECT_EQ(write.line, static_cast<unsigned>(kLines[coil]));
        EXPECT_EQ(write.level, c.idle ? 1 - kPhase[c.rows[k]][coil] : kPhase[c.rows[k]][coil])
            << "step " << k + 1 << " coil " << coil;
        EXPECT_TRUE(write.requested);
      }
    for (size_t i = writes.size() - 4; i < writes.size(); ++i) EXPECT_EQ(writes[i].level, c.idle);
    EXPECT_EQ(state(x).steps, 9);
    ASSERT_EQ(unload(), 0);
  }
}

TEST_F(Engine, RunTimeAddsTheDurationOfEveryMove) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_ACC_AND_DEC_DISABLE=1"), 0);
  const int x = open();
  for (int target : {100, 0}) {  // 100 periods of 1 ms each way
    ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, static_cast<int16_t>(target)), 0);
    tp_sim_settle();
  }
  motor_run_time run_time{};
  ASSERT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_RUN_TIME, &run_time), 0);
  EXPECT_EQ(run_time.run_time_ms, 200u);
}

}  // namespace
}  // namespace tiltpan::test
