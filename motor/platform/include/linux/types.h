/* Test kernel: linux/types.h. The C library's kernel types plus the kernel's own names. */
#ifndef TP_LINUX_TYPES_H
#define TP_LINUX_TYPES_H
#include_next <linux/types.h>
#include <stdbool.h>
#include <stddef.h>

#include "../../kernel_types.h"
typedef __u32 dev_t;
typedef unsigned int gfp_t;
typedef unsigned int fmode_t;
#endif
