/* Test kernel: linux/hrtimer.h. */
#ifndef TP_LINUX_HRTIMER_H
#define TP_LINUX_HRTIMER_H
#include <linux/ktime.h>
#include <linux/types.h>
#include "../../kernel_api.h"
/* The test kernel's hrtimer_init ignores the clock id it is given. */
#define CLOCK_MONOTONIC 1
#endif
