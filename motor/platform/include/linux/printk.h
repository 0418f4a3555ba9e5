/* Test kernel: linux/printk.h. Levels are the kernel's: SOH and a digit, or nothing. */
#ifndef TP_LINUX_PRINTK_H
#define TP_LINUX_PRINTK_H
#include "../../kernel_api.h"
/* The level is joined to the message by literal concatenation, so fmt has to be a string literal,
   not a variable. */
#define KERN_SOH "\001"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEFAULT ""
#define pr_err(fmt, ...) printk(KERN_ERR fmt, ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING fmt, ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO fmt, ##__VA_ARGS__)
/* The static inside the statement expression gives each call site a limit state of its own, so a
   flood at one site does not use up another's. */
#define printk_ratelimited(fmt, ...)                                                 \
	({                                                                           \
		static struct tp_ratelimit tp_ratelimit_site_;                       \
		if (tp_ratelimit_pass(&tp_ratelimit_site_, __func__))                \
			printk(fmt, ##__VA_ARGS__);                                  \
	})
#define pr_err_ratelimited(fmt, ...) printk_ratelimited(KERN_ERR fmt, ##__VA_ARGS__)
#endif
