/* Test kernel: linux/stddef.h. */
#ifndef TP_LINUX_STDDEF_H
#define TP_LINUX_STDDEF_H
#include <stddef.h>
#endif
