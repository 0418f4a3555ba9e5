/*
 * handoff_seam.c: the pause of handoff_seam.h, put into the motor's submit_move slot.
 * Built against the test kernel's headers like the module, so the records are laid out
 * exactly as the module lays them out.
 */
#include "handoff_seam.h"
#include <linux/kernel.h>
#include "motor/engine.h"
#include "motor/module.h"
#include "motor/platform/sim/sim.h"

static int (*handed_to)(struct motor_dev *dev, const struct move_request *request,
                        enum move_owner owner);
static void (*pause_between)(void *context);
static void *pause_context;

static int paused_submit(struct motor_dev *dev, const struct move_request *request,
                         enum move_owner owner) {
  if (owner == MOVE_USER && pause_between) {
    void (*between)(void *context) = pause_between;

    pause_between = NULL;
    between(pause_context);
  }
  return handed_to(dev, request, owner);
}

void tp_test_before_next_user_handoff(int index, void (*between)(void *context), void *context) {
  struct motor_dev **devs = tp_sim_symbol("motor_devs");
  struct motor_dev *dev = devs[index];

  if (dev->submit_move != paused_submit) handed_to = dev->submit_move;
  pause_between = between;
  pause_context = context;
  dev->submit_move = paused_submit;
}
