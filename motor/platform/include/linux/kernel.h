/* Test kernel: linux/kernel.h, the helpers the module uses. */
#ifndef TP_LINUX_KERNEL_H
#define TP_LINUX_KERNEL_H
#include <linux/compiler.h>
#include <linux/printk.h>
#include <linux/stddef.h>
#include <linux/types.h>

#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))
#define container_of(ptr, type, member) ((type *)((char *)(ptr) - offsetof(type, member)))
/* Both operands are converted to type before comparing, and the chosen one is evaluated twice, so
   arguments must have no side effects. */
#define min_t(type, a, b) ((type)(a) < (type)(b) ? (type)(a) : (type)(b))
#define max_t(type, a, b) ((type)(a) > (type)(b) ? (type)(a) : (type)(b))
#define clamp_t(type, value, lo, hi) min_t(type, max_t(type, value, lo), hi)
/* Evaluates x once, so a READ_ONCE argument is tested and negated as one value. */
#define abs(x) ({ __typeof__(x) abs_value_ = (x); abs_value_ < 0 ? -abs_value_ : abs_value_; })
#endif
