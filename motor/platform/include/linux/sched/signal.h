/* Test kernel: linux/sched/signal.h, the calling task and its fatal signals. */
#ifndef TP_LINUX_SCHED_SIGNAL_H
#define TP_LINUX_SCHED_SIGNAL_H
#include "../../../kernel_api.h"
#define current tp_current()
static inline int fatal_signal_pending(struct task_struct *task)
{
	return __atomic_load_n(&task->tp_fatal_signal, __ATOMIC_RELAXED);
}
#endif
