/* Test kernel: linux/uaccess.h. Both copies return the number of bytes not copied. */
#ifndef TP_LINUX_UACCESS_H
#define TP_LINUX_UACCESS_H
#include <linux/compiler.h>
#include "../../kernel_api.h"
#endif
