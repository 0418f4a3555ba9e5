/* Test kernel: linux/compiler.h. READ_ONCE and WRITE_ONCE are relaxed atomics, so the
 * thread sanitizer checks exactly the accesses the kernel build leaves unlocked. */
#ifndef TP_LINUX_COMPILER_H
#define TP_LINUX_COMPILER_H
#define READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define WRITE_ONCE(x, value) __atomic_store_n(&(x), (value), __ATOMIC_RELAXED)
#define __user
#define __must_check __attribute__((warn_unused_result))
#endif
