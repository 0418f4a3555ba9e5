/* Test kernel: linux/irqflags.h. */
#ifndef TP_LINUX_IRQFLAGS_H
#define TP_LINUX_IRQFLAGS_H
#include "../../kernel_api.h"
/* A macro because it assigns to the caller's flags variable by name. */
#define local_irq_save(flags) ((flags) = tp_irq_save())
#define local_irq_restore(flags) tp_irq_restore(flags)
#endif
