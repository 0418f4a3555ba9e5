/**
 * @file
 * vexo/sysutil.h: clocks and the process-wide message handler slot.
 */
#ifndef VEXO_SYSUTIL_H
#define VEXO_SYSUTIL_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** A handler published by one application module for others; the library never calls it. */
typedef void (*vexo_msg_sync_handler)(void);

/** The published handler, 0 at load. A plain aligned word: readers see either value. */
VEXO_API extern vexo_msg_sync_handler g_msg_sync_handler_cb;

/** Monotonic microseconds (CLOCK_MONOTONIC); 0 if the clock cannot be read. Any thread. */
VEXO_API int64_t vexo_get_us(void);

/** Whole seconds since boot (sysinfo's uptime). Any thread. */
VEXO_API int get_sys_uptime(void);

/** Stores handler in g_msg_sync_handler_cb and returns it. */
VEXO_API vexo_msg_sync_handler set_msg_sync_handler_cb(vexo_msg_sync_handler handler);

/** Returns the handler last stored, or 0. */
VEXO_API vexo_msg_sync_handler get_msg_sync_handler_cb(void);

VEXO_END_DECLS

#endif
