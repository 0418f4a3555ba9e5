// Unload: it never waits for a whole calibration or a queued move. A running move (a
// calibration's too) decelerates to its end and a queued one is dropped, so unload ends
// within one deceleration ramp plus the move work's polling interval of virtual time.
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

// The actions, the time they run and the unload are made on the command thread: while it
// runs, virtual time stands still, so a slow test thread cannot let the motor run on before
// the unload (or the stop) is made. The move work starts as soon as that thread first waits,
// so the virtual time slept is spent moving.
class Unload : public SimTest {
 protected:
  // Closes the handle and unloads at once (no settling first); returns the virtual time
  // the unload took.
  int64_t timed_unload(int handle) {
    close(handle);
    const int64_t start = kernel::clock_now_ns();
    EXPECT_EQ(tp_sim_unload(), 0);
    return kernel::clock_now_ns() - start;
  }
};

struct UnloadCase {
  const char *what;
  std::string extra;
  int type;
  int16_t value;
  unsigned run_first_ms;  // virtual time the action runs before the unload
};

TEST_F(Unload, EndsWithinOneRampWhateverRuns) {
  const UnloadCase cases[] = {
      // 765 s of virtual time if it ran to its end
      {"slow calibration", "CONFIG_X_MOTOR_MAX_SPEED=10", MOTOR_ACTION_CALIB_OPPOSITE, 1, 2000},
      {"fast calibration", "", MOTOR_ACTION_CALIB_STAY, -1, 500},
      {"long move at full speed", "", MOTOR_ACTION_ABS_MOVE, 3900, 500},
      {"queued move", "", MOTOR_ACTION_ABS_MOVE, 3900, 0},
      {"queued calibration", "CONFIG_X_MOTOR_MAX_SPEED=10", MOTOR_ACTION_CALIB_STAY, 1, 0},
  };
  for (const UnloadCase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(kX + kYOff + c.extra), 0);
    const int x = open();
    on_command_thread([&] {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(act(x, c.type, 0, 0, c.value), 0);
      if (c.run_first_ms) tp_sim_sleep_ms(c.run_first_ms);
      EXPECT_LE(timed_unload(x), kOneRampNs + kPollNs);
    });
    EXPECT_EQ(kernel::holdings(), kernel::Holdings{});
    EXPECT_EQ(kernel::requested_lines(), 0);
  }
}

TEST_F(Unload, StopStillWaitsForTheDecelerationAndKeepsACalibrationGoing) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  on_command_thread([&] {
    ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 3900), 0);
    tp_sim_sleep_ms(500);
    EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
    const motor_state stopped = state(x);
    EXPECT_EQ(stopped.is_rotating, 0);
    EXPECT_GT(stopped.steps, 0);
    EXPECT_LT(stopped.steps, 3900);
    ASSERT_EQ(act(x, MOTOR_ACTION_CALIB_STAY, 0, 0, -1), 0);
    EXPECT_EQ(act(x, MOTOR_ACTION_STOP), -16);  // refused while calibrating
    tp_sim_settle();
    EXPECT_EQ(state(x).steps, -113);
  });
}

}  // namespace
}  // namespace tiltpan::test
