/* Test kernel: linux/sched.h, the task states and cond_resched. */
#ifndef TP_LINUX_SCHED_H
#define TP_LINUX_SCHED_H
#include "../../kernel_api.h"
#define TASK_UNINTERRUPTIBLE 2
/* A task's state matters only to the sleeps that follow, which here need none. */
#define set_current_state(state) ((void)(state))
#endif
