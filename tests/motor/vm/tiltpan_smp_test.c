/*
 * tiltpan_smp_test.c: both motors under commands from several threads at once, as on
 * a board with several CPUs, where the step timer of a motor may expire on one CPU
 * while another writes the motor's next request.
 *
 * Four threads, each on both nodes, issue state, info, move and stop ioctls for a few
 * seconds while the motors keep moving. Every call has arguments the driver accepts,
 * so each must return 0, and every state read must be one the driver can be in: a
 * position inside the physical range, flags of 0 or 1, no calibration. A hand-off torn
 * between CPUs shows as a position that ran off, a move that never ends or a kernel
 * warning; afterwards one waited absolute move per motor must end exactly at its target
 * and leave the lines idle.
 *
 * Then eight threads send random command words with random records, from valid
 * memory, from none and from memory that ends inside the record, on both nodes and on
 * nodes they open and close beside it, while moves start and end and one more thread
 * reads gpiolib's own listing of the lines (which holds gpiolib's lock, as every other
 * user of GPIO lines on the board takes it now and then): every result must be
 * one the driver documents for that word and record, the kernel must log nothing but
 * the driver's own messages (no "BUG", no "WARNING", no sleep in atomic context, no RCU
 * stall), and the module must unload with its lines idle. The threads share only the
 * failure counters, which they update atomically; everything they print goes through
 * stdio's own lock.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "tiltpan_motors.h"
#include "vm_test.h"

#define THREADS 4
#define RANDOM_THREADS 8
#define STRESS_SECONDS 4
#define POLL_MS 10
#define LOG_DRAIN_MS 20
#define SETTLE_LIMIT_MS 30000

struct stress {
  int fds[2];
  struct timespec end;
  unsigned int seed;
  int bad_results; /* ioctls that returned anything but 0 */
  int bad_states;  /* states the driver cannot be in */
  long calls;
};

static bool before_end(const struct timespec *end) {
  struct timespec now;

  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec < end->tv_sec || (now.tv_sec == end->tv_sec && now.tv_nsec < end->tv_nsec);
}

/* Counts a failed call; the first few are enough to see what went wrong. */
static void bad_result(int *counter, const char *what, int motor, const char *why) {
  if (__atomic_fetch_add(counter, 1, __ATOMIC_RELAXED) < 5)
    printf("  %s on %s: %s\n", what, tiltpan_motors[motor].node, why);
}

static void check_state(struct stress *stress, int motor, const struct motor_state *state) {
  const struct motor_info *info = &tiltpan_motors[motor].info;

  if (state->steps >= info->phy_min_steps && state->steps <= info->phy_max_steps &&
      (state->is_rotating == 0 || state->is_rotating == 1) && state->is_calibrating == 0)
    return;
  if (__atomic_fetch_add(&stress->bad_states, 1, __ATOMIC_RELAXED) < 5)
    printf("  %s: position %d, rotating %d, calibrating %d\n", tiltpan_motors[motor].node,
           state->steps, state->is_rotating, state->is_calibrating);
}

static int ioctl_result(int fd, unsigned long command, void *record) {
  return ioctl(fd, command, record) == 0 ? 0 : -errno;
}

static void *issue_commands(void *argument) {
  struct stress *stress = argument;
  unsigned int seed = __atomic_add_fetch(&stress->seed, 7919, __ATOMIC_RELAXED);
  long calls = 0;

  while (before_end(&stress->end)) {
    const int motor = rand_r(&seed) & 1;
    const int fd = stress->fds[motor];
    const struct motor_info *want = &tiltpan_motors[motor].info;
    struct motor_state state;
    struct motor_info info;
    int result;

    result = ioctl_result(fd, MOTOR_IOC_GET_STATE, &state);
    if (result != 0)
      bad_result(&stress->bad_results, "MOTOR_IOC_GET_STATE", motor, strerror(-result));
    else
      check_state(stress, motor, &state);
    result = ioctl_result(fd, MOTOR_IOC_GET_INFO, &info);
    if (result != 0 || memcmp(&info, want, sizeof(info)) != 0)
      bad_result(&stress->bad_results, "MOTOR_IOC_GET_INFO", motor,
                 result != 0 ? strerror(-result) : "not the motor's configuration");
    switch (rand_r(&seed) % 4) {
      case 0:
      case 1:
        result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, 0, 0,
                             (int)(rand_r(&seed) % (unsigned int)(want->max_steps + 1)));
        if (result != 0)
          bad_result(&stress->bad_results, "an absolute move", motor, strerror(-result));
        break;
      case 2:
        result = tiltpan_act(fd, MOTOR_ACTION_REL_MOVE, 0, 0, (int)(rand_r(&seed) % 41) - 20);
        if (result != 0)
          bad_result(&stress->bad_results, "a relative move", motor, strerror(-result));
        break;
      default:
        result = tiltpan_act(fd, MOTOR_ACTION_STOP, 0, 0, 0);
        if (result != 0) bad_result(&stress->bad_results, "a stop", motor, strerror(-result));
        break;
    }
    calls += 3;
  }
  __atomic_add_fetch(&stress->calls, calls, __ATOMIC_RELAXED);
  return NULL;
}

static bool wait_still(int fd) {
  const struct timespec pause = {0, POLL_MS * 1000000L};
  struct motor_state state;

  for (int waited = 0; waited < SETTLE_LIMIT_MS; waited += POLL_MS) {
    if (!tiltpan_state(fd, &state)) return false;
    if (!state.is_rotating) return true;
    nanosleep(&pause, NULL);
  }
  return VM_CHECK(false, "a motor still moved %d ms after the commands ended", SETTLE_LIMIT_MS);
}

/* Loads both modules; the coarse-timer boot's warning of each motor is expected. */
static bool load(void) {
  if (!tiltpan_load()) return false;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    vm_log_accept(LOG_WARNING, "is coarser than the shortest step period");
  return true;
}

static void commands_from_four_threads_keep_both_motors_sound(void) {
  static const int targets[2] = {[TILTPAN_X] = 150, [TILTPAN_Y] = 37};
  struct stress stress = {.fds = {-1, -1}, .seed = 1};
  pthread_t threads[THREADS];
  int started = 0;

  if (!load()) return;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) stress.fds[motor] = tiltpan_open(motor);
  if (stress.fds[TILTPAN_X] < 0 || stress.fds[TILTPAN_Y] < 0) goto out;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    VM_CHECK(tiltpan_act(stress.fds[motor], MOTOR_ACTION_ABS_MOVE, 0, 0,
                         tiltpan_motors[motor].info.max_steps) == 0,
             "the first move of %s", tiltpan_motors[motor].node);
  clock_gettime(CLOCK_MONOTONIC, &stress.end);
  stress.end.tv_sec += STRESS_SECONDS;
  for (; started < THREADS; started++)
    if (!VM_CHECK(pthread_create(&threads[started], NULL, issue_commands, &stress) == 0,
                  "starting thread %d", started))
      break;
  for (int t = 0; t < started; t++) pthread_join(threads[t], NULL);
  VM_CHECK(stress.bad_results == 0, "%d of %ld ioctls failed", stress.bad_results, stress.calls);
  VM_CHECK(stress.bad_states == 0, "%d states the driver cannot be in", stress.bad_states);
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) {
    const int fd = stress.fds[motor];
    struct motor_state state;
    int result;

    if (!wait_still(fd)) continue;
    result = tiltpan_act(fd, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, targets[motor]);
    if (VM_CHECK(result == 0, "the last move of %s: %s", tiltpan_motors[motor].node,
                 strerror(-result)) &&
        tiltpan_state(fd, &state))
      VM_CHECK(state.steps == targets[motor] && !state.is_rotating,
               "%s ended at %d (rotating %d) instead of at %d", tiltpan_motors[motor].node,
               state.steps, state.is_rotating, targets[motor]);
    tiltpan_lines_idle(motor);
  }
out:
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    if (stress.fds[motor] >= 0) close(stress.fds[motor]);
  tiltpan_unload();
}

/* Results as a set of errnos, 0 for success. */
#define RESULT(e) (1u << (e))
#define OK RESULT(0)

/* The messages the driver logs for random commands, each in any number. */
static const struct vm_log_text driver_messages[] = {
    {LOG_ERR, "gpio motors cmd type error!"},
    {LOG_ERR, "gpio motors cmd NR error!"},
    {LOG_ERR, "unsupported gpio motors cmd"},
    {LOG_ERR, "motor_action unknown type:"},
    {LOG_ERR, "abs mv steps_pos:"},
    {LOG_WARNING, "You can't open the RO devices RW!"},
    {LOG_WARNING, "name:"},
    {LOG_WARNING, "start_angle:"},
    {LOG_WARNING, "model: name:"},
    {LOG_WARNING, "construct: phy_min_steps:"},
    {LOG_WARNING, "-------------------------------------------"},
    {LOG_WARNING, "x-motor is not in calibrating!"},
    {LOG_WARNING, "y-motor is not in calibrating!"},
    /* the kernel's note, after the function's name, when it held back repeats of them */
    {LOG_WARNING, "*callbacks suppressed"},
};

struct random_stress {
  int fds[2];
  struct timespec end;
  unsigned int seed;
  unsigned char *edge; /* 8 bytes before a page nobody mapped */
  int bad_results;
  long calls;
};

/* Type bytes of the generic file commands the kernel answers itself, before the driver. */
static bool generic_type(unsigned int type) {
  return type == 0x00 || type == 0x15 || type == 'T' || type == 'X' || type == 'f' || type == 0x94;
}

/* A command word: an action, another of the driver's words, one of its type with any
 * number and bits, or any. */
static unsigned int random_word(unsigned int *seed) {
  static const unsigned int words[] = {MOTOR_IOC_GET_INFO,  MOTOR_IOC_GET_STATE,
                                       MOTOR_IOC_SET_LIMIT, MOTOR_IOC_ACTION,
                                       MOTOR_IOC_DUMP,      MOTOR_IOC_GET_RUN_TIME};
  const unsigned int pick = (unsigned int)rand_r(seed) % 8;
  unsigned int word = (unsigned int)rand_r(seed) << 16 ^ (unsigned int)rand_r(seed);

  if (pick < 3) return MOTOR_IOC_ACTION;
  if (pick < 5) return words[(unsigned int)rand_r(seed) % 6];
  if (pick < 7 || generic_type((word >> 8) & 0xFF)) return (word & 0xFFFF0007u) | 0xDE00u;
  return word;
}

/* A record: moves and stops mostly, every type and flag sometimes, never a wait. Moves
 * run at the top rate or at a motor's highest speed, and an unclamped relative move goes
 * 63 steps at most: a slow or far one would keep a stop, and every caller behind it,
 * waiting for seconds. */
static void random_record(unsigned int *seed, unsigned char record[16]) {
  static const __u16 speeds[] = {0, 0, 300, 1000, 65535};
  struct motor_action action;

  for (int i = 0; i < 16; i++) record[i] = (unsigned char)rand_r(seed);
  memcpy(&action, record, sizeof(action));
  if (rand_r(seed) % 8 != 0)
    action.type = rand_r(seed) % 4;
  else if (rand_r(seed) % 2 == 0)
    action.type = rand_r(seed) % 6;
  action.speed = speeds[(unsigned int)rand_r(seed) % (sizeof(speeds) / sizeof(speeds[0]))];
  action.flags &= ~MOTOR_FLAG_WAIT;
  if (action.flags & MOTOR_FLAG_NO_CLAMP) action.value %= 64;
  memcpy(record, &action, sizeof(action));
}

/* What the driver documents for `word` with `record` (null: no valid memory). */
static unsigned int documented(unsigned int word, const unsigned char *record) {
  struct motor_action action;
  struct motor_limit limit;

  if (((word >> 8) & 0xFF) != MOTOR_IOC_MAGIC) return RESULT(ENOTTY);
  if (word == MOTOR_IOC_DUMP) return OK;
  if (word != MOTOR_IOC_GET_INFO && word != MOTOR_IOC_GET_STATE && word != MOTOR_IOC_SET_LIMIT &&
      word != MOTOR_IOC_ACTION && word != MOTOR_IOC_GET_RUN_TIME)
    return RESULT(ENOTTY);
  if (record == NULL) return RESULT(EFAULT);
  if (word == MOTOR_IOC_SET_LIMIT) {
    memcpy(&limit, record, sizeof(limit));
    return limit.lower > limit.upper ? RESULT(EINVAL) : OK;
  }
  if (word != MOTOR_IOC_ACTION) return OK;
  memcpy(&action, record, sizeof(action));
  switch (action.type) {
    case MOTOR_ACTION_TO_END:
    case MOTOR_ACTION_REL_MOVE:
    case MOTOR_ACTION_STOP:
      return OK | RESULT(EBUSY);
    case MOTOR_ACTION_ABS_MOVE:
    case MOTOR_ACTION_CALIB_OPPOSITE:
    case MOTOR_ACTION_CALIB_STAY:
      return OK | RESULT(EBUSY) | RESULT(EINVAL);
    default:
      return RESULT(EINVAL) | RESULT(EBUSY);
  }
}

/* One random command on `fd`; counts a result the driver does not document. */
static void random_command(struct random_stress *stress, unsigned int *seed, int fd, int motor) {
  const unsigned int word = random_word(seed);
  const unsigned int where = (unsigned int)rand_r(seed) % 8;
  unsigned char record[16];
  unsigned char *argument = record;
  unsigned int allowed;
  int result;

  random_record(seed, record);
  if (where == 0) argument = NULL;
  if (where == 1) argument = stress->edge;
  if (argument == stress->edge) memcpy(stress->edge, record, 8);
  allowed = documented(word, argument == record ? record : NULL);
  result = ioctl(fd, word, argument) == 0 ? 0 : errno;
  if (result >= 32 || !(allowed & RESULT(result))) {
    char why[96];

    snprintf(why, sizeof(why), "%s, where the driver documents 0x%x",
             result ? strerror(result) : "0", allowed);
    bad_result(&stress->bad_results, "a random command", motor, why);
    if (__atomic_load_n(&stress->bad_results, __ATOMIC_RELAXED) <= 5)
      printf("    (command 0x%08X, record %s)\n", word,
             argument == NULL     ? "none"
             : argument == record ? "valid"
                                  : "cut short");
  }
}

static void *random_commands(void *argument) {
  struct random_stress *stress = argument;
  unsigned int seed = __atomic_add_fetch(&stress->seed, 104729, __ATOMIC_RELAXED);
  long calls = 0;

  while (before_end(&stress->end)) {
    const int motor = rand_r(&seed) & 1;
    int fd = stress->fds[motor];

    if (rand_r(&seed) % 16 == 0) {
      /* A node of its own for a few commands; now and then one asked for writing. */
      const bool writing = rand_r(&seed) % 4 == 0;

      fd = open(tiltpan_motors[motor].node, (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (writing || fd < 0) {
        if (!writing || fd >= 0 || errno != EACCES)
          bad_result(&stress->bad_results, writing ? "an open for writing" : "an open", motor,
                     fd >= 0 ? "opened" : strerror(errno));
        if (fd >= 0) close(fd);
        continue;
      }
      for (int i = rand_r(&seed) % 4; i >= 0; i--, calls++)
        random_command(stress, &seed, fd, motor);
      close(fd);
      continue;
    }
    random_command(stress, &seed, fd, motor);
    calls++;
  }
  __atomic_add_fetch(&stress->calls, calls, __ATOMIC_RELAXED);
  return NULL;
}

/* Reads gpiolib's listing of every line over and over until the end. */
static void *read_gpio_listing(void *argument) {
  struct random_stress *stress = argument;
  char text[4096];

  while (before_end(&stress->end)) {
    int fd = open("/sys/kernel/debug/gpio", O_RDONLY | O_CLOEXEC);

    if (fd < 0) {
      bad_result(&stress->bad_results, "opening /sys/kernel/debug/gpio", TILTPAN_X,
                 strerror(errno));
      break;
    }
    while (read(fd, text, sizeof(text)) > 0) continue;
    close(fd);
  }
  return NULL;
}

/* Sets the level below which the kernel prints its messages on the console, returning
 * the one before (or -1). The serial console of an emulated board prints a few hundred
 * lines a second, and whoever logs then waits for it. */
static int set_console_level(int level) {
  char text[64];
  int fd;

  if (vm_read_text("/proc/sys/kernel/printk", text, sizeof(text)) != 0) return -1;
  fd = open("/proc/sys/kernel/printk", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    char number[16];
    int length = snprintf(number, sizeof(number), "%d", level);

    VM_CHECK(write(fd, number, (size_t)length) == length, "setting the console's level: %s",
             strerror(errno));
    close(fd);
  }
  return atoi(text);
}

static void random_commands_give_documented_results_only(void) {
  const long page = sysconf(_SC_PAGESIZE);
  const struct timespec pause = {0, LOG_DRAIN_MS * 1000000L};
  struct random_stress stress = {.fds = {-1, -1}, .seed = 3};
  pthread_t threads[RANDOM_THREADS + 1];
  unsigned char *pages;
  long dropped = 0;
  int started = 0;
  int console_level;

  pages = mmap(NULL, (size_t)page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (!VM_CHECK(pages != MAP_FAILED, "mapping two pages: %s", strerror(errno))) return;
  munmap(pages + page, (size_t)page);
  stress.edge = pages + page - 8;
  /* The flood of the driver's messages stays off the console; the log still has it. */
  console_level = set_console_level(LOG_ERR);
  if (!load()) goto unmap;
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++) stress.fds[motor] = tiltpan_open(motor);
  if (stress.fds[TILTPAN_X] < 0 || stress.fds[TILTPAN_Y] < 0) goto out;
  clock_gettime(CLOCK_MONOTONIC, &stress.end);
  stress.end.tv_sec += STRESS_SECONDS;
  for (; started <= RANDOM_THREADS; started++)
    if (!VM_CHECK(pthread_create(&threads[started], NULL,
                                 started < RANDOM_THREADS ? random_commands : read_gpio_listing,
                                 &stress) == 0,
                  "starting thread %d", started))
      break;
  /* The driver's messages go as they come, so the window keeps room for anything else;
   * ahead of the commanding threads, so that the kernel's log never overruns. */
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &(struct sched_param){.sched_priority = 1});
  while (before_end(&stress.end)) {
    dropped += vm_log_drop(driver_messages, sizeof(driver_messages) / sizeof(driver_messages[0]));
    nanosleep(&pause, NULL);
  }
  for (int t = 0; t < started; t++) pthread_join(threads[t], NULL);
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &(struct sched_param){.sched_priority = 0});
  dropped += vm_log_drop(driver_messages, sizeof(driver_messages) / sizeof(driver_messages[0]));
  printf("  %ld random commands, %ld driver messages\n", stress.calls, dropped);
  VM_CHECK(stress.bad_results == 0, "%d of %ld results the driver does not document",
           stress.bad_results, stress.calls);
out:
  for (int motor = TILTPAN_X; motor <= TILTPAN_Y; motor++)
    if (stress.fds[motor] >= 0) close(stress.fds[motor]);
  tiltpan_unload();
  vm_log_drop(driver_messages, sizeof(driver_messages) / sizeof(driver_messages[0]));
unmap:
  if (console_level >= 0) set_console_level(console_level);
  munmap(pages, (size_t)page);
}

VM_SUITE(tiltpan_smp_suite, "TiltpanSmp",
         {"CommandsFromFourThreadsKeepBothMotorsSound",
          commands_from_four_threads_keep_both_motors_sound},
         {"RandomCommandsGiveDocumentedResultsOnly", random_commands_give_documented_results_only});
