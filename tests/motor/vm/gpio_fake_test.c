/*
 * gpio_fake_test.c: the test-only GPIO chip itself, before drivers rely on it.
 *
 * The chip must sit at the numbers it was given, and its debugfs counters must
 * count exactly the rising edges driven onto each line: repeated high levels
 * are not edges. Lines are driven from user space through the GPIO character
 * device, which reaches the chip's set() like any driver does.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "gpio_fake_lines.h"
#include "vm_test.h"

static bool gpiolib_lists_chip(void) {
  char listing[8192], range[64];

  snprintf(range, sizeof(range), "GPIOs %d-%d, gpio_fake", GPIO_FAKE_BASE,
           GPIO_FAKE_BASE + GPIO_FAKE_LINES - 1);
  return vm_read_text("/sys/kernel/debug/gpio", listing, sizeof(listing)) == 0 &&
         strstr(listing, range) != NULL;
}

/* Opens the character device of the chip labelled "gpio_fake"; -1 if none. */
static int open_chip(void) {
  DIR *dev = opendir("/dev");
  struct dirent *entry;
  int found = -1;

  if (dev == NULL) return -1;
  while (found < 0 && (entry = readdir(dev)) != NULL) {
    struct gpiochip_info info;
    char path[300];
    int fd;

    if (strncmp(entry->d_name, "gpiochip", 8) != 0) continue;
    snprintf(path, sizeof(path), "/dev/%s", entry->d_name);
    fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && strcmp(info.label, "gpio_fake") == 0)
      found = fd;
    else
      close(fd);
  }
  closedir(dev);
  return found;
}

static void places_its_lines_at_base(void) {
  int result = gpio_fake_load();

  if (!VM_CHECK(result == 0, "loading gpio_fake: %s", strerror(-result))) return;
  VM_CHECK(gpiolib_lists_chip(), "gpiolib does not list lines %d-%d of gpio_fake", GPIO_FAKE_BASE,
           GPIO_FAKE_BASE + GPIO_FAKE_LINES - 1);
  for (int line = GPIO_FAKE_BASE; line < GPIO_FAKE_BASE + GPIO_FAKE_LINES; line++) {
    VM_CHECK(gpio_fake_level(line) == 0, "line %d: level %ld", line, gpio_fake_level(line));
    VM_CHECK(gpio_fake_rising(line) == 0, "line %d: %ld rising edges", line,
             gpio_fake_rising(line));
  }
}

/* Levels written to two lines at once, one row per write. */
struct drive_step {
  int first, second;
};

static const struct drive_step drive_steps[] = {
    {1, 0}, /* an edge on the first line only */
    {1, 1}, /* high again is no edge */
    {0, 1}, {1, 0}, {0, 0}, {0, 1},
};

static void counts_rising_edges_per_line(void) {
  const int offsets[2] = {2, 5};
  const long expected_rising[2] = {2, 2};
  struct gpio_v2_line_request request;
  int chip = open_chip();

  if (!VM_CHECK(chip >= 0, "no GPIO character device labelled gpio_fake")) return;
  memset(&request, 0, sizeof(request));
  request.offsets[0] = (unsigned int)offsets[0];
  request.offsets[1] = (unsigned int)offsets[1];
  request.num_lines = 2;
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  snprintf(request.consumer, sizeof(request.consumer), "gpio_fake_test");
  if (!VM_CHECK(ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) == 0, "line request: %s",
                strerror(errno))) {
    close(chip);
    return;
  }
  for (size_t i = 0; i < sizeof(drive_steps) / sizeof(drive_steps[0]); i++) {
    const struct drive_step *step = &drive_steps[i];
    struct gpio_v2_line_values values = {
        .bits = (unsigned)step->first | (unsigned)step->second << 1,
        .mask = 3,
    };

    VM_CHECK(ioctl(request.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0, "write %zu: %s", i,
             strerror(errno));
    VM_CHECK(gpio_fake_level(GPIO_FAKE_BASE + offsets[0]) == step->first &&
                 gpio_fake_level(GPIO_FAKE_BASE + offsets[1]) == step->second,
             "after write %zu the levels read %ld %ld", i,
             gpio_fake_level(GPIO_FAKE_BASE + offsets[0]),
             gpio_fake_level(GPIO_FAKE_BASE + offsets[1]));
  }
  close(request.fd);
  close(chip);
  for (int offset = 0; offset < GPIO_FAKE_LINES; offset++) {
    long expected = offset == offsets[0]   ? expected_rising[0]
                    : offset == offsets[1] ? expected_rising[1]
                                           : 0;
    long rising = gpio_fake_rising(GPIO_FAKE_BASE + offset);

    VM_CHECK(rising == expected, "line %d: %ld rising edges, expected %ld", GPIO_FAKE_BASE + offset,
             rising, expected);
  }
}

static void unload_removes_its_lines(void) {
  int result = gpio_fake_unload();

  if (!VM_CHECK(result == 0, "unloading gpio_fake: %s", strerror(-result))) return;
  VM_CHECK(!vm_path_exists("/sys/kernel/debug/gpio_fake"), "its debugfs folder is still there");
  VM_CHECK(!gpiolib_lists_chip(), "gpiolib still lists its lines");
}

VM_SUITE(gpio_fake_suite, "GpioFake", {"PlacesItsLinesAtBase", places_its_lines_at_base},
         {"CountsRisingEdgesPerLine", counts_rising_edges_per_line},
         {"UnloadRemovesItsLines", unload_removes_its_lines});
