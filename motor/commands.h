/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The file interface of a motor's device node and the calibration it
 * starts.
 *
 * Locks: rotate_lock guards the limits; moves, stops, the getters and the start and end
 * of a calibration go through the hand-off (handoff.c), the last move submitted winning
 * unless a calibration owns the motor.
 */
#ifndef TILTPAN_COMMANDS_H
#define TILTPAN_COMMANDS_H

#include <linux/fs.h>
#include <linux/stddef.h>
#include <linux/types.h>
#include "engine.h"
#include "uapi/tiltpan_ioctl.h"

/* commands.c */
int motor_open(struct inode *inode, struct file *file);
int motor_release(struct inode *inode, struct file *file);
long motor_ioctl(struct file *file, unsigned int cmd, unsigned long arg);
int motor_set_limit(struct motor_dev *dev, s16 lower, s16 upper);
int motor_dump(struct motor_dev *dev);
void motor_get_state(void *reply, struct motor_dev *dev);
void motor_get_run_time(void *reply, struct motor_dev *dev);

/* The direction of a move to an end or of a calibration: the first byte of value. */
static inline s8 motor_action_direction(const struct motor_action *action)
{
	return *((const s8 *)action + offsetof(struct motor_action, value));
}

/* actions.c */
long motor_action(struct motor_dev *dev, const struct motor_action *action);

/* calibration.c */
long motor_calibrate_action(struct motor_dev *dev, const struct motor_action *action);
int motor_start_calibration(struct motor_dev *dev, s8 direction, s16 target);
void motor_calibrate_work(struct work_struct *work);
void motor_wait_calibrating(struct motor_dev *dev);

#endif /* TILTPAN_COMMANDS_H */
