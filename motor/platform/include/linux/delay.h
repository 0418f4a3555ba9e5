/* Test kernel: linux/delay.h, msleep and the busy-waits. */
#ifndef TP_LINUX_DELAY_H
#define TP_LINUX_DELAY_H
#include "../../kernel_api.h"
#endif
