// Calibration: the overdrive against an end stop, the re-zero, the travel, refusals.
#include <functional>

#include "tests/motor/handoff_seam.h"
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

// The distance of each move run, from the positions the step observer saw.
std::vector<int> runs(const std::vector<tp_sim_step> &steps, int start) {
  // Splits the log into runs, each a signed step count. The first step of a run sets its sign,
  // which holds even when calibration re-zeroes the position between runs: after 4265 and a
  // re-zero to 4039, the next step at 4038 is still below 4265, so the run counts as -4152. Steps
  // with no closing expiry after them are not returned.
  std::vector<int> distances;
  int count = 0, direction = 0, previous = start;
  for (const tp_sim_step &step : steps) {
    if (step.period_ns == 0) {  // the expiry that ends a run
      if (count) distances.push_back(count * direction);
      count = 0;
      continue;
    }
    // The 16-bit cast keeps the sign right across the wrap: from 32767 to -32768 the difference is
    // -65535, which becomes 1.
    if (count == 0) direction = static_cast<int16_t>(step.steps - previous) > 0 ? 1 : -1;
    previous = step.steps;
    ++count;
  }
  return distances;
}

class Calibration : public SimTest {
 protected:
  void start(const std::string &extra = "") {
    ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=100 " + extra), 0);
    x = open();
  }
  int x = -1;
};

struct CalibCase {
  int forward;
  int type;
  int8_t direction;
  std::vector<int> moves;
  int16_t final_steps;
};

TEST_F(Calibration, FindsTheStopThenTravels) {
  // The overdrive of 4265 steps is 113 more than the 4152 between the physical ends (4039 + 113,
  // or 4096 + 56), so it reaches the stop from any position between them.
  const CalibCase cases[] = {
      {1, MOTOR_ACTION_CALIB_STAY, 1, {4265}, 4039},
      {1, MOTOR_ACTION_CALIB_STAY, -1, {-4265}, -113},
      {1, MOTOR_ACTION_CALIB_OPPOSITE, 1, {4265, -4152}, -113},
      {1, MOTOR_ACTION_CALIB_OPPOSITE, -1, {-4265, 4152}, 4039},
      // positions fall as the angle grows: the same bytes reach the other stops
      {-1, MOTOR_ACTION_CALIB_STAY, -1, {4265}, 4096},
      {-1, MOTOR_ACTION_CALIB_STAY, 1, {-4265}, -56},
      {-1, MOTOR_ACTION_CALIB_OPPOSITE, -1, {4265, -4152}, -56},
  };
  for (const CalibCase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "forward " << c.forward << " type " << c.type << " d " << int{c.direction});
    start("CONFIG_X_MOTOR_FORWARD_DIRECTION=" + std::to_string(c.forward));
    StepLog log;
    ASSERT_EQ(act(x, c.type, MOTOR_FLAG_WAIT, 0, c.direction), 0);
    const motor_state after = state(x);  // the wait returns after everything
    EXPECT_EQ(after.is_calibrating, 0);
    EXPECT_EQ(after.is_rotating, 0);
    EXPECT_EQ(after.steps, c.final_steps);
    EXPECT_EQ(runs(log.take(), 0), c.moves);
    EXPECT_EQ(peek().step_freq, 113);  // at max_speed
    ASSERT_EQ(unload(), 0);
  }
}

TEST_F(Calibration, EveryActionIsRefusedWhileItRuns) {
  start();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  ASSERT_EQ(act(x, MOTOR_ACTION_CALIB_OPPOSITE, 0, 0, 1), 0);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(kernel::step_expiry());
  // Even the unknown type 9 gets -16 here, so the busy check comes before the type check.
  for (int type : {MOTOR_ACTION_CALIB_STAY, MOTOR_ACTION_CALIB_OPPOSITE, MOTOR_ACTION_STOP,
                   MOTOR_ACTION_ABS_MOVE, MOTOR_ACTION_TO_END, 9})
    EXPECT_EQ(act(x, type, 0, 0, 1), -16) << type;
  const motor_state during = state(x);
  EXPECT_EQ(during.is_calibrating, 1);
  EXPECT_EQ(during.is_rotating, 1);
  EXPECT_EQ(during.steps, 100);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, -113);  // the calibration went on to its end
  EXPECT_EQ(state(x).is_calibrating, 0);
}

TEST_F(Calibration, ZeroDirectionIsInvalidAndStopsNothing) {
  start();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 1000), 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(kernel::step_expiry());
  // The value is non-zero as a whole, so the refusal shows that only the low byte gives the
  // direction.
  EXPECT_EQ(act(x, MOTOR_ACTION_CALIB_STAY, 0, 0, 0x0100), -22);  // low byte 0
  EXPECT_EQ(peek().stop_request, 0);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, 1000);
}

TEST_F(Calibration, RunningMoveIsStoppedFirst) {
  start();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 1000), 0);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(kernel::step_expiry());
  StepLog log;
  // Without the wait flag the call still blocks until the running move has stopped, and that needs
  // the clock this thread holds, so it gets a thread of its own.
  std::thread calibrate([&] { EXPECT_EQ(act(x, MOTOR_ACTION_CALIB_STAY, 0, 0, -1), 0); });
  // Freeing the clock before the stop is requested would let the move accelerate past step 40 and
  // change the expected distances.
  wait_for([] { return peek().stop_request == 1; });
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  calibrate.join();
  tp_sim_settle();
  // 40 steps of deceleration (ending at 80), then the overdrive
  EXPECT_EQ(runs(log.take(), 40), (std::vector<int>{40, -4265}));
  EXPECT_EQ(state(x).steps, -113);
}

// A move that passed its checks before a calibration started reaches the hand-off only
// once the calibration has handed its overdrive over: the calibration owns the motor
// by then, so the move is refused as busy and the overdrive reaches the stop. Had the
// move replaced it, the head would stand at the move's target with the position set to
// the stop.
TEST_F(Calibration, AMoveOvertakenByACalibrationIsBusy) {
  start();
  const int other = open();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  std::function<void()> calibrate_first = [&] {
    EXPECT_EQ(act(other, MOTOR_ACTION_CALIB_STAY, 0, 0, -1), 0);
    wait_for([] { return peek().request_pending == 1; });  // the overdrive, handed over
  };
  tp_test_before_next_user_handoff(
      0, [](void *body) { (*static_cast<std::function<void()> *>(body))(); }, &calibrate_first);
  StepLog log;
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 2000), -16);
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(runs(log.take(), 0), (std::vector<int>{-4265}));
  EXPECT_EQ(state(x).steps, -113);
}

}  // namespace
}  // namespace tiltpan::test
