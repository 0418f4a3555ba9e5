// A 32-bit program on a 64-bit kernel: its ioctls arrive through the compat entry with
// the same 16-byte records, and every command must work there as it does natively.
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

class Compat : public SimTest {};

TEST_F(Compat, EveryCommandWorksFromA32BitProgram) {
  ASSERT_EQ(load(kX + kYOff), 0);
  uint32_t dev = 0;
  ASSERT_TRUE(kernel::find_node("x-motor", &dev));
  file *filp = nullptr;
  ASSERT_EQ(kernel::open_device(dev, TP_FMODE_READ, &filp), 0);
  const auto call = [&](unsigned cmd, void *record) {
    return kernel::compat_ioctl_file(filp, cmd, reinterpret_cast<unsigned long>(record));
  };

  motor_info compat_info{}, native_info{};
  EXPECT_EQ(call(MOTOR_IOC_GET_INFO, &compat_info), 0);
  EXPECT_EQ(
      kernel::ioctl_file(filp, MOTOR_IOC_GET_INFO, reinterpret_cast<unsigned long>(&native_info)),
      0);
  EXPECT_EQ(memcmp(&compat_info, &native_info, sizeof(native_info)), 0);
  motor_limit limit{};
  limit.lower = 10;
  limit.upper = 500;
  EXPECT_EQ(call(MOTOR_IOC_SET_LIMIT, &limit), 0);
  motor_action action{};
  action.type = MOTOR_ACTION_ABS_MOVE;
  action.flags = MOTOR_FLAG_WAIT;
  action.value = 300;
  EXPECT_EQ(call(MOTOR_IOC_ACTION, &action), 0);
  tp_sim_settle();
  motor_state state{};
  EXPECT_EQ(call(MOTOR_IOC_GET_STATE, &state), 0);
  EXPECT_EQ(state.steps, 300);
  motor_run_time run_time{};
  EXPECT_EQ(call(MOTOR_IOC_GET_RUN_TIME, &run_time), 0);
  EXPECT_GT(run_time.run_time_ms, 0u);
  action.value = 600;  // beyond the limit just set
  EXPECT_EQ(call(MOTOR_IOC_ACTION, &action), -22);
  EXPECT_EQ(call(0x4010DE00u, &action), -515);  // a word the module does not know
  EXPECT_EQ(call(MOTOR_IOC_DUMP, nullptr), 0);
  EXPECT_EQ(kernel::release_file(filp), 0);
  log();
}

}  // namespace
}  // namespace tiltpan::test
