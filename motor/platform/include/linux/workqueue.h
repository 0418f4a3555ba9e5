/* Test kernel: linux/workqueue.h: the ordinary and the long-running system queues. */
#ifndef TP_LINUX_WORKQUEUE_H
#define TP_LINUX_WORKQUEUE_H
#include "../../kernel_api.h"
#define INIT_WORK(work, function) tp_work_init((work), (function))
#endif
