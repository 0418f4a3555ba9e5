/* Test kernel: linux/gpio.h, the legacy integer line interface. */
#ifndef TP_LINUX_GPIO_H
#define TP_LINUX_GPIO_H
#include "../../kernel_api.h"
#define GPIOF_DIR_OUT (0 << 0)
#define GPIOF_INIT_LOW (0 << 1)
#define GPIOF_INIT_HIGH (1 << 1)
#define GPIOF_OUT_INIT_LOW (GPIOF_DIR_OUT | GPIOF_INIT_LOW)
#define GPIOF_OUT_INIT_HIGH (GPIOF_DIR_OUT | GPIOF_INIT_HIGH)
#endif
