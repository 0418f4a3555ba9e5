/* Test kernel: linux/ktime.h. */
#ifndef TP_LINUX_KTIME_H
#define TP_LINUX_KTIME_H
#include "../../kernel_api.h"
static inline ktime_t ns_to_ktime(u64 ns) { return (ktime_t)ns; }
#define NSEC_PER_SEC 1000000000L
#define NSEC_PER_USEC 1000L
/* Nanoseconds are cut toward zero, so 1999999 gives 1 ms; a span under one millisecond comes out
   as 0. */
static inline s64 ktime_to_ms(ktime_t kt) { return kt / 1000000; }
static inline s64 ktime_to_ns(ktime_t kt) { return kt; }
#define ktime_add_ns(kt, ns) ((kt) + (ktime_t)(ns))
#define ktime_sub_ns(kt, ns) ((kt) - (ktime_t)(ns))
#define ktime_sub(a, b) ((a) - (b))
#endif
