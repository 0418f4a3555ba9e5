// Concurrency: many callers at once on one motor, stops during moves, closes during
// moves. Run under the thread sanitizer these find every unguarded shared field.
#include <algorithm>
#include <atomic>

#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

class Concurrency : public SimTest {};

TEST_F(Concurrency, CallersOnSeveralThreadsLeaveAConsistentMotor) {
  ASSERT_EQ(load(kX + kY), 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([this, t] {
      const int x = tp_sim_open("x-motor", O_RDONLY);
      const int y = tp_sim_open("y-motor", O_RDONLY);
      ASSERT_GE(x, 0);
      for (int i = 0; i < 30; ++i) {
        const int16_t target = static_cast<int16_t>((t * 977 + i * 131) % 3982);
        EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, i % 3 == 0 ? MOTOR_FLAG_WAIT : 0, 0, target), 0);
        EXPECT_EQ(act(y, MOTOR_ACTION_REL_MOVE, 0, 300, static_cast<int16_t>(i % 2 ? 40 : -40)), 0);
        motor_state reply;
        EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_GET_STATE, &reply), 0);
        motor_limit limits{};
        limits.lower = static_cast<int16_t>(-i);  // stored, applied inside 0..max_steps
        limits.upper = static_cast<int16_t>(4000 + i);
        EXPECT_EQ(tp_sim_ioctl(x, MOTOR_IOC_SET_LIMIT, &limits), 0);
        if (i % 7 == 0) {
          EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
        }
        if (i % 11 == 0) {
          EXPECT_EQ(tp_sim_ioctl(y, MOTOR_IOC_DUMP, nullptr), 0);
        }
      }
      EXPECT_EQ(tp_sim_close(x), 0);
      EXPECT_EQ(tp_sim_close(y), 0);
    });
  }
  for (std::thread &caller : callers) caller.join();
  tp_sim_settle();
  const tp_peek x = peek(0);
  EXPECT_EQ(x.is_rotating, 0);
  EXPECT_EQ(x.rotate_steps, 0);
  EXPECT_GE(x.steps, 0);
  EXPECT_LE(x.steps, 3982);
}

// Each thread is a CPU of its own: new requests are written on this one while the step
// timer expires on another, the hand-off's whole point. Time is stepped, and only that
// other thread fires the expiries, so the run goes on until the requests are written.
TEST_F(Concurrency, RequestsWrittenWhileTheTimerStepsOnAnotherCpu) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  kernel::set_clock_mode(kernel::ClockMode::stepped);
  ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, 3900), 0);
  std::atomic<bool> done{false};
  std::thread timer_cpu([&] {
    while (!done) kernel::step_expiry();
  });
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, static_cast<int16_t>(i % 2 ? 3900 : 100)), 0);
  done = true;
  timer_cpu.join();
  kernel::set_clock_mode(kernel::ClockMode::free_running);
  EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 2000), 0);
  const motor_state after = state(x);
  EXPECT_EQ(after.steps, 2000);
  EXPECT_EQ(after.is_rotating, 0);
}

TEST_F(Concurrency, StopsDuringMovesAlwaysEndTheRun) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
  });
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, i % 2 ? 3000 : 0), 0);
  done = true;
  stopper.join();
  EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
  tp_sim_settle();
  EXPECT_EQ(peek().is_rotating, 0);
  EXPECT_EQ(peek().stop_request, 0);
}

TEST_F(Concurrency, ClosesAndQueriesDuringACalibration) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=0"), 0);
  const int x = open();
  ASSERT_EQ(act(x, MOTOR_ACTION_CALIB_OPPOSITE, 0, 0, 1), 0);
  std::vector<std::thread> others;
  for (int t = 0; t < 3; ++t)
    others.emplace_back([this] {
      for (int i = 0; i < 20; ++i) {
        const int handle = tp_sim_open("x-motor", O_RDONLY);
        motor_run_time run_time;
        EXPECT_EQ(tp_sim_ioctl(handle, MOTOR_IOC_GET_RUN_TIME, &run_time), 0);
        const long result = act(handle, MOTOR_ACTION_REL_MOVE, 0, 0, 10);
        EXPECT_TRUE(result == 0 || result == -16) << result;
        EXPECT_EQ(tp_sim_close(handle), 0);
      }
    });
  for (std::thread &other : others) other.join();
  tp_sim_settle();
  EXPECT_EQ(state(x).is_calibrating, 0);
}

// A "continuous move" client re-issues a 40-step move every 20 ms, as a PTZ client
// holding its joystick does. A STOP at 0.5 s ends the run and every move handed over
// until it returns, within one deceleration, whatever the client sends meanwhile; the
// getters asked while it waits answer at once; the client's moves after the STOP run.
TEST_F(Concurrency, StopEndsAContinuousMoveAndQueriesNeverWaitForIt) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  int16_t last_target = 0;
  int64_t stop_took = -1;
  tp_peek after_stop{};
  std::vector<int64_t> query_took;
  kernel::run_command_threads({
      [&] {  // the client, for 4 s
        for (int i = 0; i < 200; ++i) {
          last_target = static_cast<int16_t>(std::min(peek().steps + 40, 3982));
          EXPECT_EQ(act(x, MOTOR_ACTION_REL_MOVE, 0, 0, 40), 0);
          tp_sim_sleep_ms(20);
        }
      },
      [&] {
        tp_sim_sleep_ms(500);
        const int64_t start = kernel::clock_now_ns();
        EXPECT_EQ(act(x, MOTOR_ACTION_STOP), 0);
        stop_took = kernel::clock_now_ns() - start;
        after_stop = peek();
      },
      [&] {  // while the STOP waits for the deceleration
        tp_sim_sleep_ms(501);
        for (unsigned cmd : {MOTOR_IOC_GET_STATE, MOTOR_IOC_GET_RUN_TIME, MOTOR_IOC_GET_INFO}) {
          uint8_t reply[16];
          const int64_t start = kernel::clock_now_ns();
          EXPECT_EQ(tp_sim_ioctl(x, cmd, reply), 0);
          query_took.push_back(kernel::clock_now_ns() - start);
        }
      },
  });
  EXPECT_GE(stop_took, 0);
  EXPECT_LE(stop_took, kOneRampNs + kPollNs);
  EXPECT_EQ(after_stop.is_rotating, 0);
  EXPECT_EQ(after_stop.request_pending, 0);
  EXPECT_EQ(after_stop.stop_request, 0);
  EXPECT_EQ(query_took, (std::vector<int64_t>{0, 0, 0}));
  tp_sim_settle();
  EXPECT_EQ(state(x).steps, last_target);
}

}  // namespace
}  // namespace tiltpan::test
