/*
 * kernel_api.h: the functions and records of the user-space test kernel, as the module
 * sees them through the headers under include/ and as the implementation defines them.
 *
 * Plain C that also compiles as C++, with no name that clashes with the C library:
 * the kernel-only names (dev_t, u8, bool in C, the macros) are added by the headers
 * under include/linux/, which only the module's own sources see. Only what the module
 * calls is declared. Fields named tp_* belong to the test kernel.
 */
#ifndef TILTPAN_PLATFORM_KERNEL_API_H
#define TILTPAN_PLATFORM_KERNEL_API_H

#include <linux/types.h>
#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- module ------------------------------------------------------------------- */
struct module {
	const char *name;
};
extern struct module tp_this_module;

/* A load parameter registered by module_param_named before the module's init runs. */
enum tp_param_type { TP_PARAM_int, TP_PARAM_short, TP_PARAM_ushort, TP_PARAM_charp };
void tp_param_register(const char *name, enum tp_param_type type, void *value,
		       unsigned int perm);
void tp_module_info(const char *tag, const char *value);

/* --- log ---------------------------------------------------------------------- */
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* --- memory ------------------------------------------------------------------- */
void *kzalloc(size_t size, unsigned int flags);
void kfree(const void *block);
unsigned long copy_from_user(void *to, const void *from, unsigned long size);
unsigned long copy_to_user(void *to, const void *from, unsigned long size);

/* --- time --------------------------------------------------------------------- */
typedef __s64 ktime_t;

enum hrtimer_restart { HRTIMER_NORESTART = 0, HRTIMER_RESTART = 1 };
/* Hard-mode timers expire in hard-interrupt context even on a real-time kernel; here
 * every timer does. */
enum hrtimer_mode {
	HRTIMER_MODE_ABS = 0,
	HRTIMER_MODE_REL = 1,
	HRTIMER_MODE_HARD = 8,
	HRTIMER_MODE_REL_HARD = HRTIMER_MODE_REL | HRTIMER_MODE_HARD,
};

struct hrtimer {
	enum hrtimer_restart (*function)(struct hrtimer *timer);
	__s64 tp_expires;	/* ns on the test kernel's clock while armed */
	int tp_armed;
	int tp_running;
};

void hrtimer_init(struct hrtimer *timer, int clock_id, enum hrtimer_mode mode);
void hrtimer_start(struct hrtimer *timer, ktime_t delay, enum hrtimer_mode mode);
__u64 hrtimer_forward_now(struct hrtimer *timer, ktime_t interval);
int hrtimer_cancel(struct hrtimer *timer);
ktime_t ktime_get_boottime(void);
ktime_t ktime_get(void);
void msleep(unsigned int ms);
/* Sleeps until a timer of the given mode would expire; the slack is not used. */
int schedule_hrtimeout_range(ktime_t *expires, __u64 delta, enum hrtimer_mode mode);
/* Busy-waits: the caller keeps its CPU while time moves on. */
void ndelay(unsigned long ns);
void udelay(unsigned long us);
/* Lets the tasks that wait for the CPU run first; nonzero when one did. */
int cond_resched(void);
/* The timers' granularity in nanoseconds: 1 with high-resolution timers; above that every
 * expiry and every timed sleep waits for the first tick (a multiple of it) at or after its
 * time. A test sets it. */
extern unsigned int hrtimer_resolution;

/* Local interrupt masking: keeps timer handlers off the calling thread's own CPU only. */
unsigned long tp_irq_save(void);
void tp_irq_restore(unsigned long flags);

/* A raw spinlock: the one lock that excludes a timer handler running on another CPU. */
typedef struct {
	union {
		__u64 align;
		unsigned char bytes[48];
	} tp_lock;		/* a pthread mutex */
	unsigned long tp_owner;
	int tp_ready;
	int tp_in_irq;		/* has been taken in interrupt context */
	int tp_irqs_on;		/* has been taken with interrupts on */
} raw_spinlock_t;
void tp_raw_spin_lock_init(raw_spinlock_t *lock);
void tp_raw_spin_lock(raw_spinlock_t *lock);
void tp_raw_spin_unlock(raw_spinlock_t *lock);

/* --- locks and work ----------------------------------------------------------- */
struct mutex {
	unsigned long tp_owner;	/* the holder's thread, 0 when free */
	int tp_waiters;		/* threads waiting to take it */
	int tp_ready;
};
void mutex_init(struct mutex *lock);
void mutex_lock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);

struct work_struct {
	void (*func)(struct work_struct *work);
	int tp_pending;
	int tp_running;
};
void tp_work_init(struct work_struct *work, void (*func)(struct work_struct *work));
/* The ordinary system queue and the one for work that runs a long time. */
struct workqueue_struct;
extern struct workqueue_struct *system_wq;
extern struct workqueue_struct *system_long_wq;
/* A queue of the module's own, served by the same workers as the system queues. */
struct workqueue_struct *alloc_workqueue(const char *fmt, unsigned int flags, int max_active,
					 ...);
void destroy_workqueue(struct workqueue_struct *queue);
bool queue_work(struct workqueue_struct *queue, struct work_struct *work);
bool flush_work(struct work_struct *work);

/* --- GPIO --------------------------------------------------------------------- */
struct gpio {
	unsigned int gpio;
	unsigned long flags;
	const char *label;
};
int gpio_request_array(const struct gpio *array, size_t num);
void gpio_free_array(const struct gpio *array, size_t num);
/* Looks the line up by number, then writes it: the lookup makes it misuse in atomic context. */
void gpio_set_value(unsigned int gpio, int value);

/* A line's descriptor: looked up once in process context, then written without a lookup. */
struct gpio_desc {
	unsigned int tp_line;
};
/* Null for a number that names no line; misuse in atomic context (the lookup takes a lock
 * that sleeps on a real-time kernel). */
struct gpio_desc *gpio_to_desc(unsigned int gpio);
/* Writes the level as given, with no inversion; a line that can sleep warns. */
void gpiod_set_raw_value(struct gpio_desc *desc, int value);
/* Nonzero for a line on a chip that can sleep (an I2C or SPI expander). */
int gpiod_cansleep(const struct gpio_desc *desc);

/* --- character devices -------------------------------------------------------- */
struct inode;
struct file;

struct file_operations {
	struct module *owner;
	int (*open)(struct inode *inode, struct file *file);
	int (*release)(struct inode *inode, struct file *file);
	long (*unlocked_ioctl)(struct file *file, unsigned int cmd, unsigned long arg);
	long (*compat_ioctl)(struct file *file, unsigned int cmd, unsigned long arg);
};

struct cdev {
	struct module *owner;
	const struct file_operations *ops;
	__u32 tp_dev;
	int tp_added;
};

struct inode {
	struct cdev *i_cdev;
	__u32 i_rdev;
};

#define TP_FMODE_READ 0x1u
#define TP_FMODE_WRITE 0x2u

struct file {
	unsigned int f_mode;
	unsigned int f_flags;
	void *private_data;
};

int register_chrdev_region(__u32 from, unsigned int count, const char *name);
int alloc_chrdev_region(__u32 *dev, unsigned int baseminor, unsigned int count,
			const char *name);
void unregister_chrdev_region(__u32 from, unsigned int count);
void cdev_init(struct cdev *cdev, const struct file_operations *fops);
/* A 32-bit caller's ioctl, for commands whose argument is a pointer: the file's own ioctl
 * with the argument as an address. */
long compat_ptr_ioctl(struct file *file, unsigned int cmd, unsigned long arg);
int cdev_add(struct cdev *cdev, __u32 dev, unsigned int count);
void cdev_del(struct cdev *cdev);

/* Device classes and nodes live in C (the kernel's type name is a C++ keyword); the
 * implementation reports each class and node it creates or destroys here. */
int tp_node_add(const char *name, __u32 dev);
void tp_node_remove(__u32 dev);
void tp_class_count(int delta);

/* --- tasks and rate-limited messages ----------------------------------------- */
/* The calling thread's task; a test sends it a fatal signal through kernel_control.h. */
struct task_struct {
	int tp_fatal_signal;
};
struct task_struct *tp_current(void);

/* One call site's window of printk_ratelimited: zero until its first message. */
struct tp_ratelimit {
	__s64 tp_begin_ns;
	int tp_open;
	int tp_printed;
	int tp_missed;
};
/* Nonzero when the call site may print now. */
int tp_ratelimit_pass(struct tp_ratelimit *site, const char *function);

/* --- faults a test arms ------------------------------------------------------- */
enum tp_fault_site {
	TP_FAULT_KZALLOC,
	TP_FAULT_CDEV_ADD,
	TP_FAULT_CLASS_CREATE,
	TP_FAULT_DEVICE_CREATE,
	TP_FAULT_SITES
};
/* Nonzero when the site's next call is to fail (each arming fails one call). */
int tp_fault_hit(enum tp_fault_site site);

#ifdef __cplusplus
}
#endif

#endif /* TILTPAN_PLATFORM_KERNEL_API_H */
