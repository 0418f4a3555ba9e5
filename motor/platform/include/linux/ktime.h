/* Test kernel: linux/ktime.h. */
#ifndef TP_LINUX_KTIME_H
#define TP_LINUX_KTIME_H
#include "../../kernel_api.h"
static inline ktime_t ns_to_ktime(u64 ns) { return (ktime_t)ns; }
#define NSEC_PER_SEC 1000000000L
/* Division drops the fraction: 1,999,999 ns counts as 1 ms. */
static inline s64 ktime_to_ms(ktime_t kt) { return kt / 1000000; }
#endif
