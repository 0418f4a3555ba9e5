/*
 * gpio_fake_lines.h: the lines of the test-only GPIO chip, as cases use them.
 *
 * The chip is loaded with its eight lines at GPIO_FAKE_BASE, below 512, where
 * drivers using the integer GPIO API accept them; debugfs shows the level each
 * line was left at and how many rising edges it has seen since the load.
 */
#ifndef VEXO_TESTS_VM_GPIO_FAKE_LINES_H
#define VEXO_TESTS_VM_GPIO_FAKE_LINES_H

#define GPIO_FAKE_BASE 400
#define GPIO_FAKE_LINES 8

/* Loads the chip at GPIO_FAKE_BASE; 0 or the negative errno. */
int gpio_fake_load(void);
/* The same with more parameters ("can_sleep=1"). */
int gpio_fake_load_with(const char *extra);
/* Unloads it, failing the running case if a line nobody had requested was written
 * while it was loaded; 0 or the negative errno. */
int gpio_fake_unload(void);
/* The level (0 or 1) of line number `line`, or -1 when it cannot be read. */
long gpio_fake_level(int line);
/* The rising edges line number `line` has seen, or -1 when it cannot be read. */
long gpio_fake_rising(int line);

#endif
