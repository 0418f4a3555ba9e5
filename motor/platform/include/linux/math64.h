/* Test kernel: linux/math64.h. */
#ifndef TP_LINUX_MATH64_H
#define TP_LINUX_MATH64_H
#include <linux/types.h>
static inline s64 div_s64(s64 dividend, s32 divisor) { return dividend / divisor; }
#endif
