/* Test kernel: linux/mutex.h. */
#ifndef TP_LINUX_MUTEX_H
#define TP_LINUX_MUTEX_H
#include "../../kernel_api.h"
#endif
