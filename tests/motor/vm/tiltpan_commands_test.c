/*
 * tiltpan_commands_test.c: the file interface of the motor nodes in a real kernel.
 *
 * Nodes open read-only only; the configuration read back is the geometry the
 * parameters describe; and every command word the module does not know reaches user
 * space as ENOTTY, whether the module refused it as a foreign word (-25) or as an
 * unknown one of its own (-515, which the kernel turns into ENOTTY). What a caller's
 * input makes the module log is rate-limited.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

static void opens_read_only_only(void) {
  static const int writing[] = {O_RDWR, O_WRONLY};

  if (!tiltpan_load()) return;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    const char *node = tiltpan_motors[motor].node;
    int fd;

    for (size_t i = 0; i < sizeof(writing) / sizeof(writing[0]); i++) {
      fd = open(node, writing[i] | O_CLOEXEC);
      VM_CHECK(fd < 0 && errno == EACCES, "%s opened with flags %d: %s", node, writing[i],
               fd < 0 ? strerror(errno) : "no error");
      if (fd >= 0) close(fd);
      VM_LOG_EXPECT(LOG_WARNING, "You can't open the RO devices RW!");
    }
    fd = tiltpan_open(motor);
    if (fd >= 0) close(fd);
  }
  tiltpan_unload();
}

static void info_matches_the_geometry(void) {
  if (!tiltpan_load()) return;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    const struct motor_info *expected = &tiltpan_motors[motor].info;
    struct motor_info info;
    int fd = tiltpan_open(motor);

    if (fd < 0) continue;
    memset(&info, 0xA5, sizeof(info));
    if (VM_CHECK(ioctl(fd, MOTOR_IOC_GET_INFO, &info) == 0, "MOTOR_IOC_GET_INFO: %s",
                 strerror(errno)))
      VM_CHECK(memcmp(&info, expected, sizeof(info)) == 0,
               "%s: span %u, max speed %u, max steps %d, physical %d..%d, step 0 at "
               "%d degrees, forward %d, reserved %02x %02x %02x",
               tiltpan_motors[motor].node, info.angle_span, info.max_speed, info.max_steps,
               info.phy_min_steps, info.phy_max_steps, info.step0_angle, info.forward_direction,
               info.reserved[0], info.reserved[1], info.reserved[2]);
    close(fd);
  }
  tiltpan_unload();
}

struct unknown_word {
  unsigned int command;
  const char *message;
};

static const struct unknown_word unknown_words[] = {
    {0x4010DE00u, "unsupported gpio motors cmd"}, /* number 0 with write bits */
    {0xC010DE03u, "unsupported gpio motors cmd"}, /* the action word read-write */
    {0x8010DE06u, "gpio motors cmd NR error!"},
    {0x8010DF00u, "gpio motors cmd type error!"},
};

static void unknown_command_words_give_enotty(void) {
  unsigned char record[16];
  int fd;

  if (!tiltpan_load()) return;
  fd = tiltpan_open(TILTPAN_X);
  for (size_t i = 0; fd >= 0 && i < sizeof(unknown_words) / sizeof(unknown_words[0]); i++) {
    int result;

    memset(record, 0, sizeof(record));
    result = ioctl(fd, unknown_words[i].command, record);
    VM_CHECK(result == -1 && errno == ENOTTY, "command 0x%08X: %d, errno %d instead of %d",
             unknown_words[i].command, result, result == -1 ? errno : 0, ENOTTY);
    VM_LOG_EXPECT(LOG_ERR, unknown_words[i].message);
  }
  if (fd >= 0) close(fd);
  tiltpan_unload();
}

#define REFUSED_BURST 100
#define RATELIMIT_BURST 10

/* A burst of refused words is logged ten times; the first message of the next 5 s
 * says how many were dropped. */
static void refused_words_are_logged_rate_limited(void) {
  const struct timespec next_window = {5, 100 * 1000000L};
  unsigned char record[16] = {0};
  char dropped[64];
  int fd;

  if (!tiltpan_load()) return;
  fd = tiltpan_open(TILTPAN_X);
  if (fd >= 0) {
    for (int i = 0; i < REFUSED_BURST; i++) ioctl(fd, 0x8010DF00u, record);
    for (int i = 0; i < RATELIMIT_BURST; i++) VM_LOG_EXPECT(LOG_ERR, "gpio motors cmd type error!");
    VM_LOG_NOTHING_ELSE();
    nanosleep(&next_window, NULL);
    ioctl(fd, 0x8010DF00u, record);
    snprintf(dropped, sizeof(dropped), "motor_ioctl: %d callbacks suppressed",
             REFUSED_BURST - RATELIMIT_BURST);
    VM_LOG_EXPECT(LOG_WARNING, dropped);
    VM_LOG_EXPECT(LOG_ERR, "gpio motors cmd type error!");
    close(fd);
  }
  tiltpan_unload();
}

VM_SUITE(tiltpan_commands_suite, "TiltpanCommands", {"OpensReadOnlyOnly", opens_read_only_only},
         {"InfoMatchesTheGeometry", info_matches_the_geometry},
         {"UnknownCommandWordsGiveEnotty", unknown_command_words_give_enotty},
         {"RefusedWordsAreLoggedRateLimited", refused_words_are_logged_rate_limited});
