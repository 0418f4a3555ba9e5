// step_cost.cpp: one 10,000-step move of the simulated x-motor, for counting the
// instructions of the step routine with callgrind (see step_cost.sh). Ramps are on, so
// the count covers acceleration, cruise and deceleration.
#include <fcntl.h>

#include <cstdio>

#include "motor/platform/sim/sim.h"
#include "motor/uapi/tiltpan_ioctl.h"

int main() {
  const char *params =
      "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
      "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 "
      "CONFIG_X_MOTOR_END_ANGLE=350 CONFIG_X_MOTOR_PHY_END_ANGLE=355 "
      "CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 "
      "CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 CONFIG_Y_MOTOR_SUPPORT=0";
  if (tp_sim_load(params) != 0) return 1;
  const int x = tp_sim_open("x-motor", O_RDONLY);
  motor_action move{};
  move.type = MOTOR_ACTION_REL_MOVE;
  move.flags = MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP;
  move.value = 10000;
  const long result = tp_sim_ioctl(x, MOTOR_IOC_ACTION, &move);
  motor_state state{};
  tp_sim_ioctl(x, MOTOR_IOC_GET_STATE, &state);
  tp_sim_close(x);
  tp_sim_settle();
  tp_sim_unload();
  printf("moved to %d\n", state.steps);
  return result == 0 && state.steps == 10000 ? 0 : 1;
}
