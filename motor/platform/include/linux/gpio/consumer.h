/* Test kernel: linux/gpio/consumer.h, line descriptors. */
#ifndef TP_LINUX_GPIO_CONSUMER_H
#define TP_LINUX_GPIO_CONSUMER_H
#include "../../../kernel_api.h"
#endif
