/* Test kernel: linux/module.h. The module's entry points and information become symbols
 * that the loader finds in the module's shared object. */
#ifndef TP_LINUX_MODULE_H
#define TP_LINUX_MODULE_H
#include "../../kernel_api.h"
#define THIS_MODULE (&tp_this_module)
#define module_init(fn) int (*const tp_module_init)(void) = fn
#define module_exit(fn) void (*const tp_module_exit)(void) = fn
#define TP_MODULE_INFO(tag, info)                                                    \
	static void __attribute__((constructor)) tp_module_info_##tag(void)          \
	{                                                                            \
		tp_module_info(#tag, info);                                          \
	}
#define MODULE_LICENSE(text) TP_MODULE_INFO(license, text)
#define MODULE_DESCRIPTION(text) TP_MODULE_INFO(description, text)
#define MODULE_AUTHOR(text) TP_MODULE_INFO(author, text)
#define MODULE_VERSION(text) TP_MODULE_INFO(version, text)
#endif
