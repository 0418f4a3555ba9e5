/* Test kernel: linux/timekeeping.h. */
#ifndef TP_LINUX_TIMEKEEPING_H
#define TP_LINUX_TIMEKEEPING_H
#include <linux/ktime.h>
#endif
