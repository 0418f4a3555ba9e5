/*
 * gpio_fake_lines.c: loading the test-only GPIO chip and reading its lines.
 */
#include <stdio.h>

#include "gpio_fake_lines.h"
#include "vm_test.h"

int gpio_fake_load(void)
{
	/* The longest int takes 11 characters, so "base=" with its terminator needs at most 17 bytes. */
	char params[32];

	snprintf(params, sizeof(params), "base=%d", GPIO_FAKE_BASE);
	return vm_module_load("gpio_fake", params);
}

int gpio_fake_unload(void)
{
	return vm_module_unload("gpio_fake");
}

/* Gives -1 when vm_read_long fails, so a missing file and a file holding -1 look alike to both
   callers. */
static long read_line_file(int line, const char *file)
{
	char path[96];
	long value;

	snprintf(path, sizeof(path), "/sys/kernel/debug/gpio_fake/%d/%s", line, file);
	return vm_read_long(path, &value) ? value : -1;
}

long gpio_fake_level(int line)
{
	return read_line_file(line, "level");
}

long gpio_fake_rising(int line)
{
	return read_line_file(line, "rising");
}
