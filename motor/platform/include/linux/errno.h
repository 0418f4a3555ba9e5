/* Test kernel: linux/errno.h. The C library's numbers plus the kernel-internal one. */
#ifndef TP_LINUX_ERRNO_H
#define TP_LINUX_ERRNO_H
#include_next <linux/errno.h>
#define ENOIOCTLCMD 515
#endif
