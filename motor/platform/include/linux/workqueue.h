/* Test kernel: linux/workqueue.h: the system queues and queues of one's own. */
#ifndef TP_LINUX_WORKQUEUE_H
#define TP_LINUX_WORKQUEUE_H
#include "../../kernel_api.h"
#define INIT_WORK(work, function) tp_work_init((work), (function))
#define WQ_UNBOUND (1 << 1)
#define WQ_CPU_INTENSIVE (1 << 5)
#endif
