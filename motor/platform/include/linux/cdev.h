/* Test kernel: linux/cdev.h. */
#ifndef TP_LINUX_CDEV_H
#define TP_LINUX_CDEV_H
#include <linux/fs.h>
#endif
