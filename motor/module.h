/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The module-wide tables of tiltpan, filled once at load and read by the
 * command side; one entry per motor, index 0 x-motor and 1 y-motor (MOTOR_COUNT).
 */
#ifndef TILTPAN_MODULE_H
#define TILTPAN_MODULE_H

#include <linux/types.h>
#include "engine.h"
#include "model.h"

#define MOTOR_INTERFACE_COUNT 2

extern s32 motor_supported[MOTOR_COUNT];
extern struct motor_config motor_configs[MOTOR_COUNT];
extern struct motor_dev *motor_devs[MOTOR_COUNT];
extern int motor_major;
extern void (*const motor_interfaces[MOTOR_INTERFACE_COUNT])(struct motor_dev *dev);

int motor_hw_fill(void);
void gpio_motor_bind(struct motor_dev *dev);

#endif /* TILTPAN_MODULE_H */
