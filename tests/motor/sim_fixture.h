// sim_fixture.h: a simulated tiltpan per test, and helpers to command it.
//
// Every test starts from a clean test kernel (free-running virtual clock, no faults, no
// foreign holders, fine timers) and ends by unloading the module and checking that it
// gave back everything it held, that the kernel saw no misuse (writes to lines it did not
// hold among them) and that no work went to the ordinary system queue: the module's works
// each hold a worker for a whole run, and belong on the long-running one.
#ifndef TILTPAN_TESTS_SIM_FIXTURE_H
#define TILTPAN_TESTS_SIM_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motor/platform/kernel_control.h"
#include "motor/platform/sim/peek.h"
#include "motor/platform/sim/sim.h"
#include "motor/uapi/tiltpan_ioctl.h"

namespace tiltpan::test {

namespace kernel = tiltpan::platform;

// x-motor: 24BYJ48_64, equal gears, physical -10..355, usable 0..350 (-113..4039 and
// 0..3982 steps), lines 10..13; y-motor off unless a test adds it.
inline const std::string kX =
    "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
    "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 "
    "CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=350 "
    "CONFIG_X_MOTOR_PHY_END_ANGLE=355 CONFIG_X_MOTOR_MAX_SPEED=1000 "
    "CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 "
    "CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 ";
inline const std::string kYOff = "CONFIG_Y_MOTOR_SUPPORT=0 ";
inline const std::string kY =
    "CONFIG_Y_MOTOR_MODEL=35BYJ46_22P3 CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
    "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_Y_MOTOR_PHY_START_ANGLE=-5 "
    "CONFIG_Y_MOTOR_START_ANGLE=0 CONFIG_Y_MOTOR_END_ANGLE=90 "
    "CONFIG_Y_MOTOR_PHY_END_ANGLE=95 CONFIG_Y_MOTOR_MAX_SPEED=300 "
    "CONFIG_Y_MOTOR_DIRECTION=1 CONFIG_Y_MOTOR_GPIO_A=20 CONFIG_Y_MOTOR_GPIO_B=21 "
    "CONFIG_Y_MOTOR_GPIO_C=22 CONFIG_Y_MOTOR_GPIO_D=23 ";

// The longest deceleration of x-motor: every row of the 94-row acceleration table at
// the slowest rate (10 % of 1000 steps/s, 10 ms a step); and the polling interval of
// the move work and of a stop, 1 ms.
constexpr int64_t kOneRampNs = 94 * 10'000'000LL;
constexpr int64_t kPollNs = 1'000'000;

// With TILTPAN_TEST_STEPPING=process in the environment the suites run on a kernel with a
// 4 ms tick and no high-resolution timers, where the module, loaded with
// CONFIG_MOTOR_PROCESS_STEPPING=1, steps from process context: every behaviour the suites
// check must hold there as well.
inline bool process_stepping() {
  const char *mode = std::getenv("TILTPAN_TEST_STEPPING");
  return mode && std::strcmp(mode, "process") == 0;
}
inline const std::string kProcessSteppingParam = "CONFIG_MOTOR_PROCESS_STEPPING=1 ";
constexpr unsigned kCoarseTick = 4000000;

// Every step the module ran, as seen by the step observer.
class StepLog {
 public:
  StepLog() { tp_sim_observe_steps(&StepLog::record, this); }
  ~StepLog() { tp_sim_observe_steps(nullptr, nullptr); }
  std::vector<tp_sim_step> take() {
    std::lock_guard guard(lock_);
    return std::exchange(steps_, {});
  }

 private:
  static void record(void *context, const tp_sim_step *step) {
    auto *log = static_cast<StepLog *>(context);
    std::lock_guard guard(log->lock_);
    log->steps_.push_back(*step);
  }
  std::mutex lock_;
  std::vector<tp_sim_step> steps_;
};

class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    kernel::set_clock_mode(kernel::ClockMode::free_running);
    kernel::clear_faults();
    kernel::release_claims();
    kernel::release_held_regions();
    kernel::unpoison_all();
    kernel::take_log();
    kernel::take_warnings();
    kernel::discard_line_writes();
    kernel::set_timer_resolution(process_stepping() ? kCoarseTick : 1);
    kernel::take_ordinary_queue_uses();
  }

  void TearDown() override {
    kernel::set_clock_mode(kernel::ClockMode::free_running);
    for (int handle : handles_) tp_sim_close(handle);
    tp_sim_settle();
    if (tp_sim_loaded()) {
      EXPECT_EQ(tp_sim_unload(), 0);
    }
    EXPECT_EQ(kernel::holdings(), kernel::Holdings{}) << "the module kept something";
    EXPECT_EQ(kernel::take_warnings(), std::vector<std::string>{});
    EXPECT_EQ(kernel::take_ordinary_queue_uses(), 0);
    kernel::release_held_regions();
  }

  int load(const std::string &params) {
    return tp_sim_load((process_stepping() ? kProcessSteppingParam + params : params).c_str());
  }

  // Closes every handle, lets the work queue finish and unloads.
  int unload() {
    for (int handle : handles_) EXPECT_EQ(tp_sim_close(handle), 0);
    handles_.clear();
    tp_sim_settle();
    return tp_sim_unload();
  }

  int open(const char *node = "x-motor", int flags = O_RDONLY) {
    const int handle = tp_sim_open(node, flags);
    if (handle >= 0) handles_.push_back(handle);
    return handle;
  }

  void close(int handle) {
    std::erase(handles_, handle);
    EXPECT_EQ(tp_sim_close(handle), 0);
  }

  long act(int handle, int type, int flags = 0, uint16_t speed = 0, int16_t value = 0) {
    motor_action action{};
    action.type = type;
    action.flags = flags;
    action.speed = speed;
    action.value = value;
    return tp_sim_ioctl(handle, MOTOR_IOC_ACTION, &action);
  }

  motor_state state(int handle) {
    motor_state reply{};
    EXPECT_EQ(tp_sim_ioctl(handle, MOTOR_IOC_GET_STATE, &reply), 0);
    return reply;
  }

  motor_info info(int handle) {
    motor_info reply{};
    EXPECT_EQ(tp_sim_ioctl(handle, MOTOR_IOC_GET_INFO, &reply), 0);
    return reply;
  }

  static tp_peek peek(int motor = 0) {
    tp_peek out{};
    EXPECT_EQ(tp_peek_motor(motor, &out), 0);
    return out;
  }

  // The log lines written since the last call, as "level:text"; with process stepping
  // without the load's word on the coarse timers.
  static std::vector<std::string> log() {
    std::vector<std::string> lines;
    for (const kernel::LogLine &line : kernel::take_log())
      if (!process_stepping() ||
          line.text.find("(CONFIG_MOTOR_PROCESS_STEPPING=1)") == std::string::npos)
        lines.push_back(std::to_string(line.level) + ":" + line.text);
    return lines;
  }

  // Waits (in real time, without asserting on it) until the condition holds.
  template <typename Condition>
  static void wait_for(Condition condition) {
    while (!condition()) std::this_thread::yield();
  }

 private:
  std::vector<int> handles_;
};

// Runs `body` on a fresh thread that takes part in virtual time, as the simulator's
// command thread does: time stands still while it runs and moves only while it waits in
// the kernel, so what it measures in virtual time does not depend on how fast it runs.
template <typename Body>
void on_command_thread(Body body) {
  std::thread command([&] {
    kernel::join_timeline();
    body();
    kernel::leave_timeline();
  });
  command.join();
}

}  // namespace tiltpan::test

#endif  // TILTPAN_TESTS_SIM_FIXTURE_H
