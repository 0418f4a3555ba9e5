// signal.cpp: the task each thread is, and the fatal signal a test sends one.
//
// Only fatal signals exist here: they end no sleep (msleep sleeps uninterruptibly, as
// the kernel's does), they are only seen by code that asks fatal_signal_pending, and a
// task keeps its signal until the thread ends, as a killed task never returns to user
// space.
//
// Lock: none; the signal word is atomic.
#include "../kernel_control.h"

namespace {

thread_local task_struct t_task{};

}  // namespace

namespace tiltpan::platform {

task_struct *current_task() { return &t_task; }

void send_fatal_signal(task_struct *task) {
  __atomic_store_n(&task->tp_fatal_signal, 1, __ATOMIC_RELAXED);
}

}  // namespace tiltpan::platform

extern "C" task_struct *tp_current(void) { return &t_task; }
