// Coil lines: the module writes only lines it holds. A move or a calibration whose lines
// cannot be requested (or lie on a chip that can sleep) does not run, and closing a node
// idles the lines only while a move holds them. The fixture fails any test in which a
// line the module did not hold was written.
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

class Lines : public SimTest {};

struct RefusedCase {
  const char *what;
  std::string extra;
  unsigned claimed;   // a line another driver holds, 0 for none
  unsigned sleeping;  // a line on a chip that can sleep, 0 for none
  std::string message;
};

const RefusedCase kRefused[] = {
    {"line of another driver", "", 12, 0, "3:x-motor failed to request motor gpios errno -16\n"},
    {"line on a chip that can sleep", "", 0, 13,
     "3:x-motor motor gpio 13 is on a chip that can sleep\n"},
};

TEST_F(Lines, MoveWithoutItsLinesDoesNotRun) {
  for (const RefusedCase &c : kRefused) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(kX + kYOff + c.extra), 0);
    const int x = open();
    if (c.claimed) kernel::claim_line(c.claimed);
    if (c.sleeping) kernel::make_line_sleep(c.sleeping);
    log();
    kernel::take_line_writes();
    StepLog steps;
    for (int flags :
         {MOTOR_FLAG_WAIT, 0}) {  // a waiter returns; so does a caller that did not wait
      EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, flags, 0, 30), 0);
      tp_sim_settle();
      const motor_state after = state(x);
      EXPECT_EQ(after.steps, 0);
      EXPECT_EQ(after.is_rotating, 0);
      EXPECT_EQ(log(), std::vector<std::string>{c.message});
    }
    EXPECT_EQ(steps.take().size(), 0u);  // the timer never ran
    EXPECT_EQ(kernel::take_line_writes().size(), 0u);
    EXPECT_EQ(kernel::requested_lines(), 0);  // none left requested, none freed twice
    ASSERT_EQ(unload(), 0);
    kernel::release_claims();
  }
}

TEST_F(Lines, CalibrationWithoutItsLinesLeavesThePosition) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=100"), 0);
  const int x = open();
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 30), 0);
  tp_sim_settle();  // the wait ends with the move; its work still frees the lines after it
  kernel::claim_line(11);
  log();
  ASSERT_EQ(act(x, MOTOR_ACTION_CALIB_OPPOSITE, MOTOR_FLAG_WAIT, 0, 1), 0);
  const motor_state after = state(x);
  EXPECT_EQ(after.steps, 30);  // not re-zeroed to a stop it never reached
  EXPECT_EQ(after.is_calibrating, 0);
  EXPECT_EQ(after.is_rotating, 0);
  EXPECT_EQ(log(), std::vector<std::string>{"3:x-motor failed to request motor gpios errno -16\n"});
  kernel::release_claims();
  ASSERT_EQ(act(x, MOTOR_ACTION_CALIB_OPPOSITE, MOTOR_FLAG_WAIT, 0, 1), 0);
  EXPECT_EQ(state(x).steps, -113);  // with its lines back it runs in full
}

TEST_F(Lines, CloseIdlesTheLinesOnlyWhileAMoveHoldsThem) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_GPIO_OPP=1"), 0);
  kernel::take_line_writes();
  close(open());  // nothing holds the lines: nothing is written
  EXPECT_EQ(kernel::take_line_writes().size(), 0u);

  const int x = open();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 1000), 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(kernel::step_expiry());
  kernel::take_line_writes();
  close(open());
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), 4u);
  for (const auto &write : writes) {
    EXPECT_TRUE(write.requested);
    EXPECT_EQ(write.level, 1);  // inverted lines idle high
  }
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, 1000);  // the move carries on from the next step
}

}  // namespace
}  // namespace tiltpan::test
