/* Test kernel: linux/moduleparam.h. Each parameter registers itself when the module's
 * shared object is opened, so the loader can set it from NAME=value text before init. */
#ifndef TP_LINUX_MODULEPARAM_H
#define TP_LINUX_MODULEPARAM_H
#include "../../kernel_api.h"
#define TP_PARAM_CHECK_int int
#define TP_PARAM_CHECK_short short
#define TP_PARAM_CHECK_ushort unsigned short
#define TP_PARAM_CHECK_charp char *
#define module_param_named(name, value, type, perm)                                  \
	_Static_assert(__builtin_types_compatible_p(__typeof__(value),               \
						    TP_PARAM_CHECK_##type),           \
		       #name " has the type of its parameter");                      \
	static void __attribute__((constructor)) tp_param_##name(void)               \
	{                                                                            \
		tp_param_register(#name, TP_PARAM_##type, &(value), perm);           \
	}
/* A parameter's description is the information tagged "parm:NAME". */
#define MODULE_PARM_DESC(name, text)                                                 \
	static void __attribute__((constructor)) tp_parm_desc_##name(void)           \
	{                                                                            \
		tp_module_info("parm:" #name, text);                                 \
	}
#endif
