/* Test kernel: linux/math64.h, 64-bit division by a 32-bit divisor. */
#ifndef TP_LINUX_MATH64_H
#define TP_LINUX_MATH64_H
#include <linux/types.h>
static inline __s64 div_s64(__s64 dividend, __s32 divisor)
{
	return dividend / divisor;
}
#endif
