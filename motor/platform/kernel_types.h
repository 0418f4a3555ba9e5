/*
 * kernel_types.h: the kernel's fixed-width type names, for C++ test code that includes
 * the module's plain-data headers (the module's own sources get them from linux/types.h).
 */
#ifndef TILTPAN_PLATFORM_KERNEL_TYPES_H
#define TILTPAN_PLATFORM_KERNEL_TYPES_H
#include <linux/types.h>
typedef __u8 u8;
typedef __s8 s8;
typedef __u16 u16;
typedef __s16 s16;
typedef __u32 u32;
typedef __s32 s32;
typedef __u64 u64;
typedef __s64 s64;
#endif
