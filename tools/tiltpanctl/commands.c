/*
 * commands.c: the tiltpanctl commands, each a thin wrapper over one ioctl, with the
 * error numbers turned into plain words.
 *
 * Each command arrives as one argument and is split into words here, however many
 * there are. Every command of a run is read and checked before the first one runs, so
 * a mistyped third command never leaves the head halfway through the first two.
 */
#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "motor/uapi/tiltpan_ioctl.h"
#include "tools/tiltpanctl/tiltpanctl.h"

/* The kernel's "no such ioctl command"; user space usually sees ENOTTY instead. */
#define ERROR_NO_IOCTL_COMMAND 515
/* One hour. The value is also written out in read_sleep's message, so the two have to change
   together, and it fits the unsigned int that read_sleep casts it to. */
#define LONGEST_SLEEP_MS 3600000L

/* Every request passes through the ops table, so the commands do not depend on what stands behind
   dev->fd. The result is 0 or a negative error number, which the callers hand to fail() as it is. */
static long device_ioctl(const struct device *dev, unsigned int cmd, void *arg) {
  return dev->ops->ioctl(dev->fd, cmd, arg);
}

/* Takes the error still negative, as device_ioctl returns it, and flips the sign for the switch
   and for strerror. The words for EACCES, EBUSY and EINVAL are specific to this device; strerror
   would give only the general meaning. */
static const char *explain(long err) {
  switch (-err) {
    case EACCES:
      return "permission denied (the node opens read-only)";
    case EBUSY:
      return "busy (a calibration is running)";
    case EINVAL:
      return "invalid argument (target outside the range, limits reversed or direction 0)";
    case EFAULT:
      return "bad address";
    case ENOTTY:
      return "not a command of this device";
    case ERROR_NO_IOCTL_COMMAND:
      return "no such ioctl command";
    default:
      return strerror((int)-err);
  }
}

/* Returns the exit status, so that a caller can report and leave in one statement: return
   fail("info", err). */
static int fail(const char *what, long err) {
  fprintf(stderr, "tiltpanctl: %s: %s (error %ld)\n", what, explain(err), -err);
  return STATUS_FAILED;
}

/* A usage error: the message names the command and what is wrong with it. */
__attribute__((format(printf, 2, 3))) static int refuse(const char *command, const char *format,
                                                        ...) {
  va_list args;

  va_start(args, format);
  fprintf(stderr, "tiltpanctl: %s: ", command);
  vfprintf(stderr, format, args);
  fprintf(stderr, " (see tiltpanctl help)\n");
  va_end(args);
  return STATUS_USAGE;
}

/* A decimal number within [min, max]; "010" is ten. */
static int number(const char *text, long min, long max, long *out) {
  char *end;
  long value;

  /* strtol itself would skip leading blanks and take a plus sign, so the first character is
     checked here: a digit, or a minus directly followed by a digit. A missing word (NULL) fails
     the same way as a malformed one. */
  if (text == NULL ||
      !((text[0] >= '0' && text[0] <= '9') || (text[0] == '-' && text[1] >= '0' && text[1] <= '9')))
    return -1;
  /* strtol reports overflow only through errno and leaves it alone on success, so an old value has
     to be cleared first. */
  errno = 0;
  value = strtol(text, &end, 10);
  /* The test of *end refuses trailing characters: "12x" stops at the x. On any failure *out keeps
     its old value, so callers must not read it then. */
  if (errno || *end != '\0' || value < min || value > max) return -1;
  *out = value;
  return 0;
}

static int show_info(const struct device *dev) {
  struct motor_info info;
  long err = device_ioctl(dev, MOTOR_IOC_GET_INFO, &info);

  if (err) return fail("info", err);
  printf(
      "angle_span:%u max_speed:%u max_steps:%d phy_min_steps:%d phy_max_steps:%d step0_angle:%d "
      "forward_direction:%d\n",
      info.angle_span, info.max_speed, info.max_steps, info.phy_min_steps, info.phy_max_steps,
      info.step0_angle, info.forward_direction);
  return 0;
}

static int show_state(const struct device *dev) {
  struct motor_state state;
  long err = device_ioctl(dev, MOTOR_IOC_GET_STATE, &state);

  if (err) return fail("state", err);
  printf("steps:%d speed:%d is_rotating:%d is_calibrating:%d direction:%d\n", state.steps,
         state.speed, state.is_rotating, state.is_calibrating, state.direction);
  return 0;
}

static int show_run_time(const struct device *dev) {
  struct motor_run_time run_time;
  long err = device_ioctl(dev, MOTOR_IOC_GET_RUN_TIME, &run_time);

  if (err) return fail("runtime", err);
  printf("run_time_ms:%llu\n", (unsigned long long)run_time.run_time_ms);
  return 0;
}

/* Options after the positional words: --speed S, --wait, --phy, --no-clamp. */
static int read_options(int argc, char **argv, int first, struct command *cmd, int moves) {
  long speed;

  /* Index first is the first word after the positional ones. With moves at 0, as for a
     calibration, only --wait is known and the other three are refused as unknown options. A
     repeated --speed is accepted and the last one counts. */
  for (int i = first; i < argc; i++) {
    if (strcmp(argv[i], "--wait") == 0) {
      cmd->action.flags |= MOTOR_FLAG_WAIT;
    } else if (moves && strcmp(argv[i], "--phy") == 0) {
      cmd->action.flags |= MOTOR_FLAG_PHY_RANGE;
    } else if (moves && strcmp(argv[i], "--no-clamp") == 0) {
      cmd->action.flags |= MOTOR_FLAG_NO_CLAMP;
    } else if (moves && strcmp(argv[i], "--speed") == 0) {
      if (i + 1 == argc) return refuse(argv[0], "--speed needs a number from 0 to 65535");
      if (number(argv[i + 1], 0, 65535, &speed))
        return refuse(argv[0], "--speed takes a number from 0 to 65535, not '%s'", argv[i + 1]);
      cmd->action.speed = (__u16)speed;
      /* Steps over the number just read; otherwise the next turn would refuse it as an unknown
         option. */
      i++;
    } else {
      return refuse(argv[0], "unknown option '%s'", argv[i]);
    }
  }
  return 0;
}

/* Each number is checked only against the 16-bit range that the casts below need. The order of LO
   and HI is not checked here, so 'limit 500 100' passes the reading stage and is put to the
   device. */
static int read_limit(int argc, char **argv, struct command *cmd) {
  long lower, upper;

  if (argc != 3) return refuse("limit", "takes two numbers, LO and HI");
  if (number(argv[1], -32768, 32767, &lower))
    return refuse("limit", "LO must be a number from -32768 to 32767, not '%s'", argv[1]);
  if (number(argv[2], -32768, 32767, &upper))
    return refuse("limit", "HI must be a number from -32768 to 32767, not '%s'", argv[2]);
  cmd->kind = COMMAND_LIMIT;
  cmd->limit.lower = (__s16)lower;
  cmd->limit.upper = (__s16)upper;
  return 0;
}

/* Each row gives the word, the name of its value for the messages, the action type and the
   accepted range. A new form of move needs a row here, and a mention in the messages below and in
   print_help. */
static int read_move(int argc, char **argv, struct command *cmd) {
  static const struct {
    const char *word, *value;
    int type;
    long min, max;
  } forms[] = {
      {"abs", "POS", MOTOR_ACTION_ABS_MOVE, -32768, 32767},
      {"rel", "STEPS", MOTOR_ACTION_REL_MOVE, -32768, 32767},
      {"end", "DIR", MOTOR_ACTION_TO_END, -1, 1},
  };
  long value;

  /* The argc test is part of the loop condition, so a bare 'move' skips the table without touching
     argv[1] and reaches the "is missing" message after the loop. */
  for (size_t k = 0; argc >= 2 && k < sizeof(forms) / sizeof(forms[0]); k++) {
    if (strcmp(argv[1], forms[k].word) != 0) continue;
    if (argc < 3) return refuse(argv[0], "%s %s is missing", forms[k].word, forms[k].value);
    /* The range -1 to 1 lets 0 through, and 0 is no direction, so it is refused separately. This
       check comes before the general one so that the message names the two valid values instead of
       a range. */
    if (forms[k].type == MOTOR_ACTION_TO_END && (number(argv[2], -1, 1, &value) || value == 0))
      return refuse(argv[0], "end DIR is 1 or -1, not '%s'", argv[2]);
    if (number(argv[2], forms[k].min, forms[k].max, &value))
      return refuse(argv[0], "%s %s must be a number from %ld to %ld, not '%s'", forms[k].word,
                    forms[k].value, forms[k].min, forms[k].max, argv[2]);
    cmd->kind = COMMAND_ACTION;
    cmd->action.type = forms[k].type;
    cmd->action.value = (__s16)value;
    return read_options(argc, argv, 3, cmd, 1);
  }
  if (argc < 2) return refuse("move", "abs, rel or end is missing");
  return refuse("move", "the first word is abs, rel or end, not '%s'", argv[1]);
}

static int read_calibration(int argc, char **argv, struct command *cmd) {
  long direction;

  if (argc >= 2 && strcmp(argv[1], "stay") == 0)
    cmd->action.type = MOTOR_ACTION_CALIB_STAY;
  else if (argc >= 2 && strcmp(argv[1], "opposite") == 0)
    cmd->action.type = MOTOR_ACTION_CALIB_OPPOSITE;
  else if (argc < 2)
    return refuse("calib", "stay or opposite is missing");
  else
    return refuse("calib", "the first word is stay or opposite, not '%s'", argv[1]);
  if (argc < 3) return refuse("calib", "the direction (1 or -1) is missing");
  /* As with 'move end', 0 lies inside the range and has to be refused separately. */
  if (number(argv[2], -1, 1, &direction) || direction == 0)
    return refuse("calib", "the direction is 1 or -1, not '%s'", argv[2]);
  cmd->kind = COMMAND_ACTION;
  cmd->action.value = (__s16)direction;
  /* The last argument, 0, leaves --wait as the only option: --speed, --phy and --no-clamp belong
     to moves. */
  return read_options(argc, argv, 3, cmd, 0);
}

static int read_sleep(int argc, char **argv, struct command *cmd) {
  long ms;

  if (argc != 2) return refuse("sleep", "takes one number, MS");
  if (number(argv[1], 0, LONGEST_SLEEP_MS, &ms))
    return refuse("sleep", "MS must be a number from 0 to 3600000, not '%s'", argv[1]);
  cmd->kind = COMMAND_SLEEP;
  cmd->ms = (unsigned int)ms;
  return 0;
}

/* The commands of one word. */
static const struct {
  const char *name;
  enum command_kind kind;
  /* Copied into action.type for every row, but run_command reads it only for COMMAND_ACTION; the 0
     in the other rows is a filler. */
  int action;
} single_words[] = {
    {"info", COMMAND_INFO, 0},
    {"state", COMMAND_STATE, 0},
    {"runtime", COMMAND_RUN_TIME, 0},
    {"dump", COMMAND_DUMP, 0},
    {"stop", COMMAND_ACTION, MOTOR_ACTION_STOP},
};

/* Needs at least one word, since argv[0] is compared at once; read_command handles an empty
   command before calling this. */
static int read_words(int argc, char **argv, struct command *cmd) {
  for (size_t k = 0; k < sizeof(single_words) / sizeof(single_words[0]); k++) {
    if (strcmp(argv[0], single_words[k].name) != 0) continue;
    if (argc > 1) return refuse(argv[0], "takes no arguments, not '%s'", argv[1]);
    cmd->kind = single_words[k].kind;
    cmd->action.type = single_words[k].action;
    return 0;
  }
  if (strcmp(argv[0], "limit") == 0) return read_limit(argc, argv, cmd);
  if (strcmp(argv[0], "move") == 0) return read_move(argc, argv, cmd);
  if (strcmp(argv[0], "calib") == 0) return read_calibration(argc, argv, cmd);
  if (strcmp(argv[0], "sleep") == 0) return read_sleep(argc, argv, cmd);
  /* A lone 'help' is answered in read_commands before any splitting. It gets here only with
     company: other commands in the run, or more words or blanks in the same argument. */
  if (strcmp(argv[0], "help") == 0) return refuse("help", "comes alone, as in 'tiltpanctl help'");
  fprintf(stderr, "tiltpanctl: unknown command '%s' (see tiltpanctl help)\n", argv[0]);
  return STATUS_USAGE;
}

/* Splits @text at blanks into as many words as it holds; the words point into @text. */
static char **split(char *text, int *count) {
  /* Words are at least one character long with at least one blank between them, so this is the
     largest possible count: "a b c" has 5 characters and 5 / 2 + 1 = 3 words. It is at least 1
     even for empty text, so a NULL from malloc means that memory ran out. */
  size_t most = strlen(text) / 2 + 1;
  char **words = malloc(most * sizeof(*words));
  char *save = NULL;
  int n = 0;

  if (words == NULL) return NULL;
  for (char *word = strtok_r(text, " \t\n", &save); word; word = strtok_r(NULL, " \t\n", &save))
    words[n++] = word;
  *count = n;
  return words;
}

/* Fills *cmd from one argument and returns 0 or an exit status, with the message already printed.
   Splitting writes into the text, hence the copy; *cmd keeps numbers only, no pointers to words,
   so both buffers can be freed before returning. */
int read_command(const char *text, int position, struct command *cmd) {
  char *copy = strdup(text);
  char **words;
  int count = 0, status;

  /* The readers set only what the words mention. Zero is what the rest relies on: no flags, and
     speed 0 when --speed is absent. */
  memset(cmd, 0, sizeof(*cmd));
  words = copy ? split(copy, &count) : NULL;
  /* Covers both a failed strdup and a failed split; free accepts the NULL copy of the first case. */
  if (words == NULL) {
    free(copy);
    fprintf(stderr, "tiltpanctl: out of memory\n");
    return STATUS_FAILED;
  }
  if (count == 0) {
    fprintf(stderr, "tiltpanctl: command %d is empty\n", position);
    status = STATUS_USAGE;
  } else {
    status = read_words(count, words, cmd);
  }
  free(words);
  free(copy);
  return status;
}

/* What tiltpanctl knows of the user limits: those of a module just loaded, or the last
 * ones a limit command of this run set; on a real node, limits an earlier run set are
 * unknown until then. */
struct user_limits {
  int known;
  int reset; /* the defaults: the whole of 0..max_steps */
  int lower, upper;
};

static void note_limit(struct user_limits *user, const struct motor_limit *limit) {
  user->known = 1;
  /* Equal limits are the device's way to reset the range, so 'limit 0 0' means the whole range and
     not a single allowed position. */
  user->reset = limit->lower == limit->upper;
  user->lower = limit->lower;
  user->upper = limit->upper;
}

/* The position a move goes to, as the module computes it from the position now; 0 when
 * it is not known: the user limits are not, or a relative move starts while the motor
 * runs, from a position that changes until the module reads it. */
static int move_target(const struct device *dev, const struct motor_action *action,
                       const struct user_limits *user, int *target) {
  struct motor_state state;
  struct motor_info info;
  int lowest, highest;

  /* An absolute target is taken as given, without clamping. If the device refuses it, run_move
     returns on that error before it compares positions. */
  if (action->type == MOTOR_ACTION_ABS_MOVE) {
    *target = action->value;
    return 1;
  }
  /* A query that fails here is not reported: the target merely counts as unknown, and the move
     still runs without the final check. */
  if (device_ioctl(dev, MOTOR_IOC_GET_STATE, &state) ||
      device_ioctl(dev, MOTOR_IOC_GET_INFO, &info) ||
      (action->type == MOTOR_ACTION_REL_MOVE && state.is_rotating))
    return 0;
  if (action->flags & MOTOR_FLAG_PHY_RANGE) {
    lowest = info.phy_min_steps;
    highest = info.phy_max_steps;
  } else if (user->known) {
    /* The user limits are cut to 0..max_steps. With limits -100 and 500 and max_steps 2000, the
       range becomes 0 to 500; after a reset it is 0 to 2000. */
    lowest = user->reset || user->lower < 0 ? 0 : user->lower;
    highest = user->reset || user->upper > info.max_steps ? info.max_steps : user->upper;
  } else if (action->type == MOTOR_ACTION_REL_MOVE && (action->flags & MOTOR_FLAG_NO_CLAMP)) {
    /* A relative move without clamping does not use the range, so it can be predicted even when
       the user limits are unknown. The zeros only keep the variables initialised. */
    lowest = highest = 0; /* not needed */
  } else {
    return 0;
  }
  if (action->type == MOTOR_ACTION_TO_END) {
    *target = action->value > 0 ? highest : lowest;
    return 1;
  }
  *target = (__s16)(state.steps + action->value);
  /* With a range of 0 to 2000, a move of 300 from step 1900 gives 2200 and is cut to 2000. The sum
     has already been narrowed to 16 bits: 32000 + 1000 wraps to -32536 and is therefore cut to the
     lowest position, not the highest. */
  if (!(action->flags & MOTOR_FLAG_NO_CLAMP)) {
    if (*target > highest)
      *target = highest;
    else if (*target < lowest)
      *target = lowest;
  }
  return 1;
}

/* A move that was waited for must have reached its target; it may not have when its
 * lines were refused, or another move replaced or stopped it. */
static int run_move(const struct device *dev, const struct command *cmd,
                    const struct user_limits *user) {
  struct motor_action action = cmd->action;
  struct motor_state state;
  int target, known;
  long err;

  /* The target must be worked out before the action is sent, because a relative move counts from
     the position held now. Without --wait the motor may still be under way afterwards, so nothing
     is predicted or compared. The variable target is set only when known is nonzero. */
  known = (action.flags & MOTOR_FLAG_WAIT) && move_target(dev, &action, user, &target);
  err = device_ioctl(dev, MOTOR_IOC_ACTION, &action);
  if (err) return fail("move", err);
  if (!known) return 0;
  err = device_ioctl(dev, MOTOR_IOC_GET_STATE, &state);
  if (err) return fail("state", err);
  if (state.steps != target) {
    fprintf(stderr, "tiltpanctl: move: ended at step %d, away from its target %d\n", state.steps,
            target);
    return STATUS_FAILED;
  }
  return 0;
}

static int run_command(const struct device *dev, const struct command *cmd,
                       struct user_limits *user) {
  /* cmd is const and the ioctl takes a plain pointer, so the device is given copies of the action
     and the limit. */
  struct motor_action action = cmd->action;
  struct motor_limit limit = cmd->limit;
  long err;

  switch (cmd->kind) {
    case COMMAND_INFO:
      return show_info(dev);
    case COMMAND_STATE:
      return show_state(dev);
    case COMMAND_RUN_TIME:
      return show_run_time(dev);
    case COMMAND_LIMIT:
      err = device_ioctl(dev, MOTOR_IOC_SET_LIMIT, &limit);
      if (err) return fail("limit", err);
      /* Noted only after the device accepted the limits; a refused pair must not change what
         move_target assumes for later moves in this run. */
      note_limit(user, &cmd->limit);
      return 0;
    case COMMAND_ACTION:
      /* Depends on the numbering of the action types: the three moves must not be above
         MOTOR_ACTION_REL_MOVE, while stop and the two calibrations must be. Only moves get the
         check of the final position. */
      if (action.type <= MOTOR_ACTION_REL_MOVE) return run_move(dev, cmd, user);
      err = device_ioctl(dev, MOTOR_IOC_ACTION, &action);
      return err ? fail(action.type == MOTOR_ACTION_STOP ? "stop" : "calib", err) : 0;
    case COMMAND_DUMP:
      err = device_ioctl(dev, MOTOR_IOC_DUMP, NULL);
      if (err) return fail("dump", err);
      /* The hint tells the user where to look, and is left out when the ops show the kernel log
         themselves. */
      if (!dev->ops->shows_kernel_log) printf("the dump went to the kernel log (dmesg)\n");
      return 0;
    case COMMAND_SLEEP:
      dev->ops->sleep_ms(cmd->ms);
      return 0;
  }
  /* Reached only with a kind that has no case above. */
  return STATUS_FAILED;
}

/* Why standard output failed, from the first flush that did. */
static int output_errno;

/* Runs the commands in order and stops after the first that fails, returning its status. The
   limits learnt from one command are kept in user and serve the moves after it. */
int run_commands(const struct device *dev, int count, const struct command *commands) {
  /* The limits count as known from the start only for a freshly loaded module, and then as reset,
     meaning the whole of 0..max_steps. */
  struct user_limits user = {dev->ops->fresh_module, 1, 0, 0};
  int status = 0;

  for (int i = 0; i < count && status == 0; i++) {
    status = run_command(dev, &commands[i], &user);
    /* Flushing after each command puts its output out before the next one starts, and shows a full
       disk or closed pipe while there are still commands to hold back. errno is saved at once
       because later calls may overwrite it. */
    if (fflush(stdout) != 0) {
      output_errno = errno;
      status = STATUS_FAILED;
    }
    /* Optional hook. It runs after a failed command too, and after the flush, so the command's own
       output is already out. */
    if (dev->ops->after_command) dev->ops->after_command();
  }
  return status;
}

/* Meant for the very end of a run: passes status through when all output was written, and
   otherwise turns even a success into STATUS_FAILED. */
int finish_output(int status) {
  /* Keeps the errno of an earlier failed flush, since that one names the original cause. */
  if (fflush(stdout) != 0 && output_errno == 0) output_errno = errno;
  /* ferror also catches a write that failed between flushes, for instance when the buffer filled
     up. Its errno was not saved, so the message falls back to EIO. */
  if (output_errno == 0 && !ferror(stdout)) return status;
  fprintf(stderr, "tiltpanctl: standard output: %s\n", strerror(output_errno ? output_errno : EIO));
  return STATUS_FAILED;
}

/* Returns an array that the caller must free, or NULL when there is nothing to run. NULL alone
   does not mean failure: after 'help' *status is 0, and after an error it holds the exit status. */
struct command *read_commands(int count, char **texts, const char *forms, int *status) {
  struct command *commands;

  if (count == 0) {
    *status = usage_error(forms, "no command given");
    return NULL;
  }
  if (count == 1 && answer_help(texts[0], forms)) {
    *status = 0;
    return NULL;
  }
  commands = calloc((size_t)count, sizeof(*commands));
  *status = commands ? 0 : STATUS_FAILED;
  if (commands == NULL) fprintf(stderr, "tiltpanctl: out of memory\n");
  /* Stops at the first bad command, so only one mistake is reported per run. Positions in messages
     count from 1. */
  for (int i = 0; i < count && *status == 0; i++)
    *status = read_command(texts[i], i + 1, &commands[i]);
  if (*status) {
    free(commands);
    return NULL;
  }
  return commands;
}

/* For mistakes in the command line as a whole: prints the message followed by the usage forms.
   Mistakes inside one command go through refuse(), which names the command and leaves the forms
   out. */
int usage_error(const char *forms, const char *format, ...) {
  va_list args;

  va_start(args, format);
  fprintf(stderr, "tiltpanctl: ");
  vfprintf(stderr, format, args);
  fprintf(stderr,
          "\n%s"
          "Try 'tiltpanctl help' for the commands.\n",
          forms);
  va_end(args);
  return STATUS_USAGE;
}

void print_help(const char *forms) {
  /* The whole text is a printf format, with forms filled in for the %s at the top, so a percent
     sign added to it must be doubled. */
  printf(
      "%s"
      "\n"
      "Runs each COMMAND (one argument each, as in 'move abs 2000 --wait') in order on one\n"
      "open node, up to the first that fails. Every command is checked before the first runs.\n"
      "\n"
      "Commands:\n"
      "  info                 the motor's span, top speed and ranges\n"
      "  state                position (steps), speed, whether it moves or calibrates\n"
      "  runtime              the time the motor has run since load, ms\n"
      "  dump                 the module's records, to the kernel log\n"
      "  stop                 decelerate and end the running move\n"
      "  limit LO HI          the user's target range, steps (LO = HI resets it)\n"
      "  move abs POS | rel STEPS | end DIR  [--speed S] [--wait] [--phy] [--no-clamp]\n"
      "                       to a position, by a distance, or to the end DIR (1 or -1);\n"
      "                       --wait fails when the move ends away from its target\n"
      "  calib stay|opposite 1|-1 [--wait]\n"
      "                       find the end stop that way, then stay or go to the other end\n"
      "  sleep MS             wait, in the time the motor runs in\n"
      "  help                 this text\n"
      "\n"
      "Numbers are decimal. Positions are steps; speeds are tenths of a degree per second.\n"
      "The module's parameters are read once, at load: reload it to change them.\n"
      "A move with speed 0 (no --speed) runs at the model's top frequency whatever\n"
      "MAX_SPEED says; a move runs at the lower of its speed and MAX_SPEED, so with\n"
      "MAX_SPEED=0 a requested speed is not used and every move runs at the top frequency.\n"
      "\n"
      "Exit status: 0 done, 1 a command failed, 2 usage error.\n",
      forms);
}

void print_version(void) { printf("tiltpanctl %s\n", VEXO_VERSION); }

int option_error(const char *forms, char **argv, int option) {
  /* getopt returns ':' for a missing value when its option string starts with a colon. By then
     optind has moved past the option, so the word before it is the one to name. */
  if (option == ':') return usage_error(forms, "%s needs a value", argv[optind - 1]);
  /* Short options are named from optopt, because in a cluster such as -abc optind may not have
     moved past the word yet. The test for "--" is needed since getopt_long can set optopt for a
     long option too, as when one is given a value it does not take. */
  if (optopt != 0 && strncmp(argv[optind - 1], "--", 2) != 0)
    return usage_error(forms, "unknown option '-%c'", optopt);
  return usage_error(forms, "unknown option '%s'", argv[optind - 1]);
}

/* Returns 1 once the help is printed, which tells the caller to end with success, and 0 without
   printing for any other word. */
int answer_help(const char *arg, const char *forms) {
  if (strcmp(arg, "help") != 0) return 0;
  print_help(forms);
  return 1;
}
