/*
 * gpio_fake_lines.c: loading the test-only GPIO chip and reading its lines.
 *
 * Every case unloads the chip through here, which fails the case when anything wrote
 * a line nobody had requested while the chip was loaded.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "gpio_fake_lines.h"
#include "vm_test.h"

int gpio_fake_load(void) { return gpio_fake_load_with(""); }

int gpio_fake_load_with(const char *extra) {
  char params[96];
  int result;

  snprintf(params, sizeof(params), "base=%d %s", GPIO_FAKE_BASE, extra);
  result = vm_module_load("gpio_fake", params);
  /* The first out-of-tree module of a boot taints the kernel, and the kernel says so. */
  vm_log_accept(LOG_WARNING, "loading out-of-tree module taints kernel");
  /* 6.12 says this of every chip at a fixed base, which is the point of this one. */
  vm_log_accept(LOG_WARNING, "Static allocation of GPIO base is deprecated");
  return result;
}

int gpio_fake_unload(void) {
  char writes[32];
  int result =
      vm_read_text("/sys/kernel/debug/gpio_fake/unrequested_writes", writes, sizeof(writes));

  VM_CHECK(result == 0 && strcmp(writes, "0") == 0, "writes to lines nobody had requested: %s",
           result == 0 ? writes : strerror(-result));
  return vm_module_unload("gpio_fake");
}

static long read_line_file(int line, const char *file) {
  char path[96];
  long value;

  snprintf(path, sizeof(path), "/sys/kernel/debug/gpio_fake/%d/%s", line, file);
  return vm_read_long(path, &value) ? value : -1;
}

long gpio_fake_level(int line) { return read_line_file(line, "level"); }

long gpio_fake_rising(int line) { return read_line_file(line, "rising"); }
