/* Test kernel: linux/spinlock.h, raw spinlocks. */
#ifndef TP_LINUX_SPINLOCK_H
#define TP_LINUX_SPINLOCK_H
#include <linux/irqflags.h>
#include "../../kernel_api.h"
#define raw_spin_lock_init(lock) tp_raw_spin_lock_init(lock)
#define raw_spin_lock(lock) tp_raw_spin_lock(lock)
#define raw_spin_unlock(lock) tp_raw_spin_unlock(lock)
/* Interrupts are masked before the lock is taken; the other way round, a handler on the same CPU
   could interrupt the holder and spin on the lock forever. */
#define raw_spin_lock_irqsave(lock, flags)                                           \
	do {                                                                         \
		local_irq_save(flags);                                               \
		tp_raw_spin_lock(lock);                                              \
	} while (0)
/* Unlocks while interrupts are still masked, then restores the saved state, so a section nested in
   a masked one leaves them masked. */
#define raw_spin_unlock_irqrestore(lock, flags)                                      \
	do {                                                                         \
		tp_raw_spin_unlock(lock);                                            \
		local_irq_restore(flags);                                            \
	} while (0)
#endif
