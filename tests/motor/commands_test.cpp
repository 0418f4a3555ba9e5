// Command interface: decoding, records, target ranges, limits, opens and the dump.
#include <atomic>
#include <cstring>
#include <functional>

#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

// Exercises one simulated motor's command interface, from the decoding of a raw command word to
// the position a finished move leaves. A test sends a command, then compares its result, the
// messages it printed and the motor's state with exact values. Reading the log also empties it, so
// a comparison covers only what was printed since the last read. Positions carry over from one
// move to the next inside a test, so reordering the calls changes the expected numbers. Tests that
// must look inside a running move step the virtual clock by hand and then let it run free to
// finish.
class Commands : public SimTest {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs with a bad descriptor.
  // The last call throws away what loading and opening printed.
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(load(kX + kYOff), 0);
    x = open();
    ASSERT_GE(x, 0);
    log();
  }
  // Hands back the raw ioctl result, so callers can check refusals as well as successes. The
  // record starts zeroed, which leaves its other bytes 0.
  long limit(int16_t lower, int16_t upper) {
    motor_limit record{};
    record.lower = lower;
    record.upper = upper;
    return tp_sim_ioctl(x, MOTOR_IOC_SET_LIMIT, &record);
  }
  // Adding the wait flag means the position is read after the move has ended, so the result is the
  // final position and not one passed on the way.
  int16_t move_and_wait(int type, int flags, int16_t value) {
    EXPECT_EQ(act(x, type, flags | MOTOR_FLAG_WAIT, 0, value), 0);
    return state(x).steps;
  }
  int x = -1;
};

// In the usual Linux layout 0x4010DE00 reads as direction 01, size 0x10, type 0xDE, number 0. A
// wrong type (0xDF) or number (6) gives -25 (ENOTTY). A known type and number with another
// direction or size gives -515 (ENOIOCTLCMD).
TEST_F(Commands, DecodesTypeThenNumberThenTheWholeWord) {
  struct Case {
    unsigned cmd;
    long result;
    const char *message;
  };
  const Case cases[] = {
      {0x4010DE00u, -515, "3:unsupported gpio motors cmd\n"},
      {0xC010DE03u, -515, "3:unsupported gpio motors cmd\n"},
      {0x8010DE06u, -25, "3:gpio motors cmd NR error!\n"},
      {0x8010DF00u, -25, "3:gpio motors cmd type error!\n"},
      {0x0010DE04u, -515, "3:unsupported gpio motors cmd\n"},
  };
  uint8_t buffer[16] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cmd);
    EXPECT_EQ(tp_sim_ioctl(x, c.cmd, buffer), c.result);
    // Exactly one message per command shows that decoding stops at the first check that fails.
    EXPECT_EQ(log(), std::vector<std::string>{c.message});
  }
}

TEST_F(Commands, RecordsGoOutWithZeroReservedBytes) {
  struct Case {
    unsigned cmd;
    size_t first_reserved;
  };
  for (const Case &c : {Case{MOTOR_IOC_GET_INFO, 13}, Case{MOTOR_IOC_GET_STATE, 7},
                        Case{MOTOR_IOC_GET_RUN_TIME, 8}}) {
    uint8_t buffer[16];
    // The 0xAA fill makes a byte that was never written differ from one written as 0.
    memset(buffer, 0xAA, sizeof(buffer));
    ASSERT_EQ(tp_sim_ioctl(x, c.cmd, buffer), 0);
    for (size_t i = c.first_reserved; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
  }
  // The bounds fit 4096 steps per turn (8 beats * 8 teeth * ratio 64 in the dump), cut toward
  // zero: 350 degrees is 3982.2, -10 is -113.8 and 355 is 4039.1.
  const motor_info reply = info(x);
  EXPECT_EQ(reply.angle_span, 350);
  EXPECT_EQ(reply.max_speed, 1000);
  EXPECT_EQ(reply.max_steps, 3982);
  EXPECT_EQ(reply.phy_min_steps, -113);
  EXPECT_EQ(reply.phy_max_steps, 4039);
  EXPECT_EQ(reply.step0_angle, 0);
  EXPECT_EQ(reply.forward_direction, 1);
  const motor_state idle = state(x);
  EXPECT_EQ(idle.steps, 0);
  EXPECT_EQ(idle.speed, 1000);
  EXPECT_EQ(idle.direction, 1);
}

TEST_F(Commands, BadCallerMemoryFailsBeforeAnythingHappens) {
  alignas(8) uint8_t record[16] = {};
  kernel::poison(record + 15, 1);  // the copy would stop one byte short
  motor_limit *limits = reinterpret_cast<motor_limit *>(record);
  limits->lower = 10;
  limits->upper = 20;
  EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_SET_LIMIT, record), -14);
  // Still the whole range: although both limit fields were readable, nothing was taken from the
  // partly readable record.
  EXPECT_EQ(peek().limit_max, 3982);
  // Same 16 bytes, so the last one is still unreadable while the fields in front hold a valid
  // move.
  motor_action *action = reinterpret_cast<motor_action *>(record);
  action->type = MOTOR_ACTION_ABS_MOVE;
  action->value = 100;
  EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_ACTION, record), -14);
  EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_STATE, record), -14);
  EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_INFO, nullptr), -14);
  // Gives a move that was started by mistake the time to show up in the position.
  tp_sim_settle();
  EXPECT_EQ(peek().steps, 0);
  EXPECT_EQ(peek().is_rotating, 0);
}

// Both ranges include their ends: 0 to 3982 normally, -113 to 4039 with the physical flag. Each
// end is tried together with its neighbour one step outside.
TEST_F(Commands, AbsoluteTargetsMustLieInTheRange) {
  struct Case {
    int flags;
    int16_t target;
    long result;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 3982, 0},
      {0, -1, -22},
      {0, 3983, -22},
      {MOTOR_FLAG_PHY_RANGE, -113, 0},
      {MOTOR_FLAG_PHY_RANGE, 4039, 0},
      {MOTOR_FLAG_PHY_RANGE, -114, -22},
      {MOTOR_FLAG_PHY_RANGE, 4040, -22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, c.flags | MOTOR_FLAG_WAIT, 0, c.target), c.result);
    if (c.result == 0) {
      EXPECT_EQ(state(x).steps, c.target);
      EXPECT_EQ(log(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(log(), std::vector<std::string>{"3:abs mv steps_pos:" + std::to_string(c.target) +
                                                " invalid\n"});
    }
  }
}

TEST_F(Commands, RelativeMovesClampUnlessToldNotTo) {
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, 5000), 3982);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, -5000), 0);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_PHY_RANGE, -5000), -113);
  // Without clamping even the physical end is passed: -113 - 100 = -213. The next move starts
  // outside the range but needs no clamping, since its target, -213 + 313 = 100, lies inside.
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_NO_CLAMP, -100), -213);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, 313), 100);
  // 100 + 32767 wraps to -32669: clamped that is the lowest end, unclamped the head
  // goes the short way round the 16-bit circle and arrives there.
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, 32767), 0);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, 100), 100);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_NO_CLAMP, 32767), -32669);
}

// Only the low byte counts, read as signed: 0x0101 gives 1 and goes to the upper end, while 0x01FF
// gives -1 and goes to the lower end although the whole value is positive. Zero also means the
// lower end here.
TEST_F(Commands, ToEndFollowsTheDirectionByte) {
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, 0, 1), 3982);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, 0, 0), 0);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, MOTOR_FLAG_PHY_RANGE, 0x0101), 4039);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, 0, 0x01FF), 0);  // low byte -1
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, MOTOR_FLAG_PHY_RANGE, -1), -113);
}

TEST_F(Commands, LimitsAreStoredAsGivenAndAppliedInsideTheRange) {
  EXPECT_EQ(limit(20, 10), -22);
  EXPECT_EQ(log(), std::vector<std::string>{});
  // Limits wider than the range are accepted and stored unchanged. The moves below show that
  // targets are still held to 0 to 3982.
  EXPECT_EQ(limit(-50, 30000), 0);
  EXPECT_EQ(peek().limit_min, -50);
  EXPECT_EQ(peek().limit_max, 30000);
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 3982), 0);
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 3983), -22);
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, -1), -22);
  EXPECT_EQ(limit(100, 200), 0);
  // The head stands at 3982, outside the new limits, and can still move to the lower one. From
  // there 100 + 500 = 600 is clamped to 200.
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_TO_END, 0, -1), 100);
  EXPECT_EQ(move_and_wait(MOTOR_ACTION_REL_MOVE, 0, 500), 200);
  EXPECT_EQ(limit(7, 7), 0);  // equal values restore the whole range
  EXPECT_EQ(peek().limit_min, 0);
  EXPECT_EQ(peek().limit_max, 3982);
}

TEST_F(Commands, SpeedIsCappedAtMaxSpeedAndZeroRunsAtTheTopRate) {
  ASSERT_EQ(unload(), 0);
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=100"), 0);
  x = open();
  EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 3000, 10), 0);
  EXPECT_EQ(state(x).speed, 100);
  // The rate fits 100 * 4096 / 3600 = 113.8, cut to 113. This is the rate the move asks for, not
  // the one reached, so ten steps are enough to check it.
  EXPECT_EQ(peek().step_freq, 113);
  // Speed 0 is not capped: the move asks for 1000 steps/s although the configured maximum
  // corresponds to 113.
  EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 10), 0);
  EXPECT_EQ(state(x).speed, 0);
  EXPECT_EQ(peek().step_freq, 1000);
}

TEST_F(Commands, UnknownActionTypesAreRefused) {
  EXPECT_EQ(act(x, 6), -22);
  EXPECT_EQ(act(x, -1), -22);
  EXPECT_EQ(log(), (std::vector<std::string>{"3:motor_action unknown type:6!\n",
                                             "3:motor_action unknown type:-1!\n"}));
}

TEST_F(Commands, OnlyReadOnlyOpensAreAccepted) {
  EXPECT_EQ(open("x-motor", O_RDWR), -13);
  EXPECT_EQ(open("x-motor", O_WRONLY), -13);
  EXPECT_EQ(log(), (std::vector<std::string>{"-1:You can't open the RO devices RW!\n",
                                             "-1:You can't open the RO devices RW!\n"}));
  EXPECT_GE(open("x-motor", O_RDONLY), 0);
  EXPECT_EQ(open("y-motor", O_RDONLY), -ENOENT);
}

TEST_F(Commands, WaitReturnsOnlyOnceTheMoveHasEnded) {
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 3000), 0);
  // Read straight after the return, without settling first, since settling would hide a wait that
  // came back early.
  const tp_peek after = peek();
  EXPECT_EQ(after.is_rotating, 0);
  EXPECT_EQ(after.steps, 3000);
}

// A caller killed while it waits for a move or a calibration leaves the wait after
// the sleep it is in, at most 500 ms; what it started goes on.
TEST_F(Commands, AKilledWaiterLeavesWithinOnePollAndTheMoveGoesOn) {
  struct Case {
    const char *what;
    int type;
    uint16_t speed;
    int16_t value;
  };
  // Speed 10 gives about 11 steps/s, so 3900 steps take some 350 s. Both actions are thus far from
  // done when the signal arrives at 2 s.
  const Case cases[] = {
      {"a move of 350 s", MOTOR_ACTION_ABS_MOVE, 10, 3900},
      {"a calibration of 5 s", MOTOR_ACTION_CALIB_STAY, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<task_struct *> waiter{nullptr};
    int64_t killed = 0, left = 0;
    tp_peek when_left{};
    kernel::run_command_threads({
        [&] {
          waiter = kernel::current_task();
          // The killed wait still returns 0, so the result cannot tell whether the action ended;
          // the snapshot taken right after it does.
          EXPECT_EQ(act(x, c.type, MOTOR_FLAG_WAIT, c.speed, c.value), 0);
          left = kernel::clock_now_ns();
          when_left = peek();
        },
        [&] {
          tp_sim_sleep_ms(2000);
          killed = kernel::clock_now_ns();
          kernel::send_fatal_signal(waiter);
        },
    });
    // Rules out a wait that ended before the signal, whose negative difference would pass the next
    // check.
    EXPECT_GE(left, killed);
    EXPECT_LE(left - killed, 500 * kPollNs);
    EXPECT_EQ(when_left.is_rotating, 1);
    // A plain move accepts the stop, but a calibration refuses it as busy (-16) and has to run to
    // its end.
    EXPECT_EQ(act(x, MOTOR_ACTION_STOP), c.type == MOTOR_ACTION_ABS_MOVE ? 0 : -16);
    tp_sim_settle();
  }
}

// Messages that a caller's input triggers come at most ten times in 5 s from each
// place; the first one after that says how many were dropped.
TEST_F(Commands, MessagesTriggeredByCallersAreRateLimited) {
  struct Case {
    const char *function;
    std::function<void()> trigger;
    std::string message;
  };
  uint8_t record[16] = {};
  // The first three share a function name yet each gets its own ten messages, so the count is kept
  // per place and not per function.
  const Case cases[] = {
      {"motor_ioctl", [&] { EXPECT_EQ(tp_sim_ioctl(x, 0x8010DF00u, record), -25); },
       "3:gpio motors cmd type error!\n"},
      {"motor_ioctl", [&] { EXPECT_EQ(tp_sim_ioctl(x, 0x8010DE06u, record), -25); },
       "3:gpio motors cmd NR error!\n"},
      {"motor_ioctl", [&] { EXPECT_EQ(tp_sim_ioctl(x, 0x4010DE00u, record), -515); },
       "3:unsupported gpio motors cmd\n"},
      {"move_target", [&] { EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, -1), -22); },
       "3:abs mv steps_pos:-1 invalid\n"},
      {"motor_action", [&] { EXPECT_EQ(act(x, 7), -22); }, "3:motor_action unknown type:7!\n"},
      {"motor_open", [&] { EXPECT_EQ(open("x-motor", O_RDWR), -13); },
       "-1:You can't open the RO devices RW!\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Each trigger checks its error code too, so calls whose message is dropped must still fail
    // the same way. Of 25 messages 10 appear, which leaves the 15 reported later.
    for (int i = 0; i < 25; ++i) c.trigger();
    EXPECT_EQ(log(), std::vector<std::string>(10, c.message));
  }
  tp_sim_sleep_ms(5001);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    c.trigger();
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "4:" + std::string(c.function) + ": 15 callbacks suppressed\n", c.message}));
  }
}

// The fixture's own descriptor stays open throughout, so closing one of several is already enough
// to idle the lines.
TEST_F(Commands, ClosingDuringAMoveIdlesTheLinesButTheMoveGoesOn) {
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  const int other = open();
  ASSERT_EQ(act(other, MOTOR_ACTION_ABS_MOVE, 0, 0, 50), 0);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(kernel::step_expiry());
  // Drops the writes of the first ten steps, so that the next read holds only those made by the
  // close.
  kernel::take_line_writes();
  close(other);
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), 4u);
  for (const auto &write : writes) EXPECT_EQ(write.level, 0);
  ASSERT_TRUE(kernel::step_expiry());
  EXPECT_EQ(kernel::take_line_writes().size(), 4u);  // the next step drives them again
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  // Arriving at exactly 50 shows that the close cost the move no steps.
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, 50);
}

TEST_F(Commands, DumpWritesFiveLines) {
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 20), 0);
  log();
  EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_DUMP, nullptr), 0);
  // After 20 steps the index is 20 mod 8 beats = 4. The current rate is still 100 while 1000 was
  // asked for, as so short a move never leaves the start of the ramp.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "-1:name:x-motor, steps:20 speed:0 step_freq:1000 curr_freq:100 "
                       "is_rotating:0 is_calibrating:0 rotate_steps:0 rotate_index:4 direction:1\n",
                       "-1:start_angle:0 end_angle:350 max_steps:3982 limit_min:0 limit_max:3982 "
                       "forward_direction:1 step0_angle:0 max_speed:1000\n",
                       "-1:model: name:24BYJ48_64 phase:4 teeth:8 r_ration:64 r_ration_div:1 "
                       "beats:8 start_freq:500 response_freq:1000\n",
                       "-1:construct: phy_min_steps:-113 phy_max_steps:4039 phy_start_angle:-10 "
                       "phy_end_angle:355 master teeth:1 slave teeth:1\n",
                       "-1:-------------------------------------------\n"}));
}

}  // namespace
}  // namespace tiltpan::test
