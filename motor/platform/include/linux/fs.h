/* Test kernel: linux/fs.h. */
#ifndef TP_LINUX_FS_H
#define TP_LINUX_FS_H
#include <linux/types.h>
#include "../../kernel_api.h"
#define FMODE_READ TP_FMODE_READ
#define FMODE_WRITE TP_FMODE_WRITE
/* A device number keeps its major above a 20-bit minor: MKDEV(240, 1) is 0xF000001, which MAJOR
   and MINOR split again. */
#define MINORBITS 20
#define MINORMASK ((1u << MINORBITS) - 1)
#define MAJOR(dev) ((unsigned int)((dev) >> MINORBITS))
#define MINOR(dev) ((unsigned int)((dev) & MINORMASK))
#define MKDEV(major, minor) (((dev_t)(major) << MINORBITS) | (dev_t)(minor))
#endif
