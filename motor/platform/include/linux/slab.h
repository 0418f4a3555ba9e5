/* Test kernel: linux/slab.h. */
#ifndef TP_LINUX_SLAB_H
#define TP_LINUX_SLAB_H
#include "../../kernel_api.h"
#define GFP_KERNEL 0u
#endif
