/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/*
 * tiltpan_ioctl.h: the ioctl interface of the tiltpan stepper-motor module, for the
 * module itself and for the programs that open "/dev/x-motor" and "/dev/y-motor".
 *
 * Every command but the dump carries one 16-byte little-endian record. The command
 * words are built with the platform's ioctl macros from the record types, and their
 * values are fixed: the assertions below fail the build if an encoding ever moves.
 * Reserved bytes are ignored on the way in and zero on the way out.
 */
#ifndef TILTPAN_IOCTL_H
#define TILTPAN_IOCTL_H

#include <linux/ioctl.h>
#include <linux/types.h>

/** The type byte of every tiltpan command word. */
#define MOTOR_IOC_MAGIC 0xDE

/** Action types carried in motor_action.type. */
#define MOTOR_ACTION_TO_END 0         /**< to the highest end if the direction byte is > 0, else the lowest */
#define MOTOR_ACTION_ABS_MOVE 1       /**< to the position in value; it must lie in the target range */
#define MOTOR_ACTION_REL_MOVE 2       /**< by value steps, clamped to the target range */
#define MOTOR_ACTION_STOP 3           /**< decelerate and end the running move */
#define MOTOR_ACTION_CALIB_OPPOSITE 4 /**< find the end stop, then travel to the opposite end */
#define MOTOR_ACTION_CALIB_STAY 5     /**< find the end stop and stay there */

/** Flags carried in motor_action.flags; other bits are ignored. */
#define MOTOR_FLAG_WAIT 1      /**< return only when the move (or calibration) has ended */
#define MOTOR_FLAG_PHY_RANGE 2 /**< the target range is the physical one, not the user's */
#define MOTOR_FLAG_NO_CLAMP 4  /**< a relative move is not clamped to the target range */

/**
 * A command for MOTOR_IOC_ACTION. Types MOTOR_ACTION_TO_END and both calibrations read
 * only the byte at offset 10 (the low byte of value) as a signed direction.
 */
struct motor_action {
	__s32 type;          /**< one of MOTOR_ACTION_* */
	__s32 flags;         /**< MOTOR_FLAG_* bits */
	__u16 speed;         /**< tenths of a degree per second; 0 runs at the model's top rate */
	__s16 value;         /**< target position, distance in steps, or direction (low byte) */
	__u8 reserved[4];    /**< ignored */
};

/** User limits for MOTOR_IOC_SET_LIMIT: equal values restore the whole usable range. */
struct motor_limit {
	__s16 lower;         /**< lowest position a move may target */
	__s16 upper;         /**< highest position a move may target */
	__u8 reserved[12];   /**< ignored */
};

/** The motor's configuration, from MOTOR_IOC_GET_INFO. */
struct motor_info {
	__u16 angle_span;       /**< end angle minus start angle, degrees */
	__u16 max_speed;        /**< highest speed a command may ask for */
	__s16 max_steps;        /**< length of the usable range in steps */
	__s16 phy_min_steps;    /**< position of the lower mechanical end */
	__s16 phy_max_steps;    /**< position of the upper mechanical end */
	__s16 step0_angle;      /**< the angle at which the position is 0 */
	__s8 forward_direction; /**< 1 when positions grow with the angle */
	__u8 reserved[3];       /**< zero */
};

/** The motor's state, from MOTOR_IOC_GET_STATE. */
struct motor_state {
	__s16 steps;          /**< current position in steps */
	__s16 speed;          /**< speed of the current or last move */
	__s8 is_rotating;     /**< 1 while a move is requested or running */
	__s8 is_calibrating;  /**< 1 while a calibration runs */
	__s8 direction;       /**< +1 or -1: sign of the current or last move */
	__u8 reserved[9];     /**< zero */
};

/** Total time the motor has spent moving, from MOTOR_IOC_GET_RUN_TIME. */
struct motor_run_time {
	__u64 run_time_ms;  /**< milliseconds, summed over every move */
	__u8 reserved[8];   /**< zero */
};

/** Read the configuration into a motor_info. */
#define MOTOR_IOC_GET_INFO _IOR(MOTOR_IOC_MAGIC, 0, struct motor_info)
/** Read the state into a motor_state. */
#define MOTOR_IOC_GET_STATE _IOR(MOTOR_IOC_MAGIC, 1, struct motor_state)
/** Set the user limits from a motor_limit; -EINVAL when lower > upper. */
#define MOTOR_IOC_SET_LIMIT _IOW(MOTOR_IOC_MAGIC, 2, struct motor_limit)
/** Carry out a motor_action; -EBUSY while a calibration runs. */
#define MOTOR_IOC_ACTION _IOW(MOTOR_IOC_MAGIC, 3, struct motor_action)
/** Write the motor's configuration and state to the kernel log. */
#define MOTOR_IOC_DUMP _IO(MOTOR_IOC_MAGIC, 4)
/** Read the total run time into a motor_run_time. */
#define MOTOR_IOC_GET_RUN_TIME _IOR(MOTOR_IOC_MAGIC, 5, struct motor_run_time)

#if defined(__cplusplus)
#define TILTPAN_ASSERT(cond, what) static_assert(cond, what)
#else
#define TILTPAN_ASSERT(cond, what) __extension__ _Static_assert(cond, what)
#endif

TILTPAN_ASSERT(sizeof(struct motor_action) == 16, "motor_action is 16 bytes");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_action, flags) == 4, "motor_action.flags at 4");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_action, speed) == 8, "motor_action.speed at 8");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_action, value) == 10, "motor_action.value at 10");
TILTPAN_ASSERT(sizeof(struct motor_limit) == 16, "motor_limit is 16 bytes");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_limit, upper) == 2, "motor_limit.upper at 2");
TILTPAN_ASSERT(sizeof(struct motor_info) == 16, "motor_info is 16 bytes");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_info, max_steps) == 4, "motor_info.max_steps at 4");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_info, step0_angle) == 10, "motor_info.step0_angle at 10");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_info, forward_direction) == 12,
	       "motor_info.forward_direction at 12");
TILTPAN_ASSERT(sizeof(struct motor_state) == 16, "motor_state is 16 bytes");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_state, is_rotating) == 4, "motor_state.is_rotating at 4");
TILTPAN_ASSERT(__builtin_offsetof(struct motor_state, direction) == 6, "motor_state.direction at 6");
TILTPAN_ASSERT(sizeof(struct motor_run_time) == 16, "motor_run_time is 16 bytes");
TILTPAN_ASSERT(MOTOR_IOC_GET_INFO == 0x8010DE00u, "MOTOR_IOC_GET_INFO");
TILTPAN_ASSERT(MOTOR_IOC_GET_STATE == 0x8010DE01u, "MOTOR_IOC_GET_STATE");
TILTPAN_ASSERT(MOTOR_IOC_SET_LIMIT == 0x4010DE02u, "MOTOR_IOC_SET_LIMIT");
TILTPAN_ASSERT(MOTOR_IOC_ACTION == 0x4010DE03u, "MOTOR_IOC_ACTION");
TILTPAN_ASSERT(MOTOR_IOC_DUMP == 0x0000DE04u, "MOTOR_IOC_DUMP");
TILTPAN_ASSERT(MOTOR_IOC_GET_RUN_TIME == 0x8010DE05u, "MOTOR_IOC_GET_RUN_TIME");

#undef TILTPAN_ASSERT

#endif /* TILTPAN_IOCTL_H */
