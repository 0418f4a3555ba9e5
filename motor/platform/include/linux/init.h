/* Test kernel: linux/init.h. */
#ifndef TP_LINUX_INIT_H
#define TP_LINUX_INIT_H
#define __init
#define __exit
#endif
