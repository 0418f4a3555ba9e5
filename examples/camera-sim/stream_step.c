/*
 * stream_step.c: a synthetic encoder thread pushes frame-sized units into a ring buffer;
 * a recorder, a streamer and a deliberately slow viewer read them in place.
 *
 * Each unit starts with a small header (its number, length and CRC-16 of the rest), so
 * every reader checks each unit it takes. The encoder never runs more than AHEAD_MAX
 * units ahead of the recorder and the streamer, so those two see every unit whatever the
 * machine's speed; nothing waits for the viewer, which spends SLOW_FRAMES frame times on
 * each unit, is overtaken, and catches up with the newest unit each time. Readers put
 * each unit back as soon as they have checked it, and the data area holds several times
 * more units than there are slots, so no unit's bytes are written over while it is read.
 *
 * Lock: `lock` guards the counters and cursor positions below. The push callback takes
 * it with the buffer's lock held; nobody calls into the ring buffer while holding it.
 */
#define _DEFAULT_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vexo/bytes.h>
#include <vexo/ringbuffer.h>

#include "camera_sim.h"

enum {
  KEY = 0x43414d31, /* "CAM1" */
  DATA_BYTES = 2 << 20,
  SLOTS = 32,
  UNITS = 200,
  FRAME_US = 5000,
  KEY_FRAME_EVERY = 25,
  KEY_FRAME_BYTES = 40000,
  FRAME_BYTES_MIN = 6000,
  FRAME_BYTES_SPREAD = 6000,
  HEADER_BYTES = 12,
  AHEAD_MAX = SLOTS / 2,
  SLOW_FRAMES = 5,
  WAIT_TIMEOUT_S = 10,
  READERS = 3
};

struct reader {
  const char *name;
  int slow;          /* waits SLOW_FRAMES pushes after each unit */
  int paces_encoder; /* the encoder waits for it */
  struct ringbuffer_reader cursor;
  pthread_t thread;
  uint32_t last_seq;                      /* under lock: the number of the last unit taken */
  int finished;                           /* under lock: the thread has stopped reading */
  unsigned delivered, caught_up, damaged; /* read after the join */
  char error[100];                        /* read after the join */
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed;
static uint32_t pushed;
static int done, placed;
static struct reader readers[READERS] = {
    {.name = "recorder", .paces_encoder = 1},
    {.name = "streamer", .paces_encoder = 1},
    {.name = "slow viewer", .slow = 1},
};

static uint32_t unit_length(uint32_t seq) {
  if (seq % KEY_FRAME_EVERY == 1) return KEY_FRAME_BYTES;
  return FRAME_BYTES_MIN + (seq * 7919u) % FRAME_BYTES_SPREAD;
}

static void write_unit(uint8_t *at, uint32_t seq, uint32_t length) {
  for (uint32_t i = HEADER_BYTES; i < length; ++i) at[i] = (uint8_t)(seq * 31u + i);
  uint16_t crc = crc16(at + HEADER_BYTES, (int)(length - HEADER_BYTES));
  memcpy(at, &seq, 4);
  memcpy(at + 4, &length, 4);
  memcpy(at + 8, &crc, 2);
  at[10] = seq % KEY_FRAME_EVERY == 1 ? 'I' : 'P';
  at[11] = 0;
}

/* Checks a unit; returns its number, counting it as damaged if anything is off. */
static uint32_t check_unit(struct reader *reader, const struct ringbuffer_unit *unit) {
  uint32_t seq = 0, length = 0;
  uint16_t crc = 0;
  if (unit->len >= HEADER_BYTES) {
    memcpy(&seq, unit->addr, 4);
    memcpy(&length, unit->addr + 4, 4);
    memcpy(&crc, unit->addr + 8, 2);
  }
  if (unit->len < HEADER_BYTES || length != unit->len || length != unit_length(seq) ||
      crc16(unit->addr + HEADER_BYTES, (int)(length - HEADER_BYTES)) != crc)
    reader->damaged++;
  return seq;
}

static void deadline_in(struct timespec *deadline, int seconds) {
  clock_gettime(CLOCK_MONOTONIC, deadline);
  deadline->tv_sec += seconds;
}

static void on_push(void *arg) {
  (void)arg;
  pthread_mutex_lock(&lock);
  pushed++;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

/* Takes the unit the cursor has just moved to, checks it and puts it back. */
static int take(struct reader *reader, const struct ringbuffer_unit *unit, uint32_t *seq) {
  *seq = check_unit(reader, unit);
  reader->delivered++;
  if (ringbuffer_put_unit(&reader->cursor, unit) != 0) {
    snprintf(reader->error, sizeof reader->error, "could not put unit %u back", *seq);
    return -1;
  }
  pthread_mutex_lock(&lock);
  reader->last_seq = *seq;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  return 0;
}

/* Waits for the unit after last; returns 1 when no unit will come any more. */
static int wait_for_unit(uint32_t last) {
  pthread_mutex_lock(&lock);
  while (pushed <= last && !done) pthread_cond_wait(&changed, &lock);
  int over = done && pushed <= last;
  pthread_mutex_unlock(&lock);
  return over;
}

/* The slow viewer's work on one unit: as long as the encoder takes for `frames` more. */
static void spend_frames(uint32_t frames) {
  pthread_mutex_lock(&lock);
  uint32_t until = pushed + frames;
  while (pushed < until && !done) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
}

static void follow(struct reader *reader) {
  struct ringbuffer_unit unit;
  uint32_t last = 0, seq;

  pthread_mutex_lock(&lock);
  while (pushed == 0 && !done) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  int result = ringbuffer_get_latest_unit(&reader->cursor, &unit);
  pthread_mutex_lock(&lock);
  placed++;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  if (result != 0) {
    snprintf(reader->error, sizeof reader->error, "found no first unit (%d)", result);
    return;
  }
  if (take(reader, &unit, &last) != 0) return;

  for (;;) {
    result = ringbuffer_get_next_unit(&reader->cursor, &unit);
    if (result == 0) {
      if (take(reader, &unit, &seq) != 0) return;
      if (seq != last + 1) reader->damaged++;
      last = seq;
      if (reader->slow) spend_frames(SLOW_FRAMES);
    } else if (result == RINGBUFFER_ERR_NO_NEW) {
      if (wait_for_unit(last)) return;
    } else if (result == RINGBUFFER_ERR_UNAVAILABLE) {
      /* Overtaken: the unit after ours is gone; skip to the newest. */
      result = ringbuffer_get_latest_unit(&reader->cursor, &unit);
      if (result != 0) {
        snprintf(reader->error, sizeof reader->error, "could not catch up (%d)", result);
        return;
      }
      if (take(reader, &unit, &seq) != 0) return;
      if (seq <= last) reader->damaged++;
      reader->caught_up++;
      last = seq;
    } else {
      snprintf(reader->error, sizeof reader->error, "ringbuffer_get_next_unit gave %d", result);
      return;
    }
  }
}

static void *read_units(void *arg) {
  struct reader *reader = arg;
  follow(reader);
  pthread_mutex_lock(&lock);
  reader->finished = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  return NULL;
}

/* Whether the encoder may push unit seq: the pacing readers are close enough behind. */
static int may_push(uint32_t seq) {
  if (seq == 2 && placed < READERS) return 0;
  for (int i = 0; i < READERS; ++i)
    if (readers[i].paces_encoder && !readers[i].finished && seq > readers[i].last_seq + AHEAD_MAX)
      return 0;
  return 1;
}

struct encoder {
  struct ringbuffer *rb;
  uint64_t bytes;
  char error[100];
};

static void *encode(void *arg) {
  struct encoder *encoder = arg;
  struct ringbuffer_space space;
  struct timespec deadline;
  for (uint32_t seq = 1; seq <= UNITS && encoder->error[0] == '\0'; ++seq) {
    deadline_in(&deadline, WAIT_TIMEOUT_S);
    pthread_mutex_lock(&lock);
    int timed_out = 0;
    while (!may_push(seq) && !timed_out)
      timed_out = pthread_cond_timedwait(&changed, &lock, &deadline) != 0;
    pthread_mutex_unlock(&lock);
    uint32_t length = unit_length(seq);
    int result = timed_out ? 0 : ringbuffer_get_empty_buffer(encoder->rb, length, &space);
    if (timed_out)
      snprintf(encoder->error, sizeof encoder->error, "readers stalled before unit %u", seq);
    else if (result != 0)
      snprintf(encoder->error, sizeof encoder->error, "no room for unit %u (%d)", seq, result);
    else {
      write_unit(space.addr, seq, length);
      ringbuffer_push_unit(encoder->rb, &space);
      encoder->bytes += length;
      usleep(FRAME_US);
    }
  }
  pthread_mutex_lock(&lock);
  done = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  return NULL;
}

/* Checks what each reader saw; returns STEP_PASSED or the first failure. */
static enum outcome judge(struct summary_line *line, const struct encoder *encoder) {
  if (encoder->error[0]) return step_failed(line, "encoder: %s", encoder->error);
  for (int i = 0; i < READERS; ++i) {
    const struct reader *reader = &readers[i];
    if (reader->error[0]) return step_failed(line, "%s: %s", reader->name, reader->error);
    if (reader->damaged)
      return step_failed(line, "%s took %u damaged or out-of-order units", reader->name,
                         reader->damaged);
    if (reader->last_seq != UNITS)
      return step_failed(line, "%s stopped at unit %u of %d", reader->name, reader->last_seq,
                         UNITS);
    if (!reader->slow && (reader->delivered != UNITS || reader->caught_up != 0))
      return step_failed(line, "%s was overtaken: %u of %d units", reader->name, reader->delivered,
                         UNITS);
    if (reader->slow && reader->caught_up == 0)
      return step_failed(line, "%s was never overtaken", reader->name);
  }
  summarise(line, "%d units; recorder %u, streamer %u, slow viewer %u + caught up %u times", UNITS,
            readers[0].delivered, readers[1].delivered, readers[2].delivered, readers[2].caught_up);
  return STEP_PASSED;
}

enum outcome run_stream_step(const struct options *options, struct summary_line *line) {
  struct encoder encoder = {NULL, 0, ""};
  pthread_condattr_t attr;
  pthread_t encoder_thread;
  int attached = 0, started = 0;
  (void)options;

  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&changed, &attr);
  pthread_condattr_destroy(&attr);

  encoder.rb = ringbuffer_create(KEY, DATA_BYTES, SLOTS);
  if (!encoder.rb) return step_failed(line, "could not create the ring buffer");
  enum outcome outcome = STEP_PASSED;
  if (ringbuffer_register_push_cb(encoder.rb, on_push, NULL) != 0) {
    outcome = step_failed(line, "could not register the push callback");
    goto destroy;
  }
  for (; attached < READERS; ++attached)
    if (ringbuffer_attach(KEY, &readers[attached].cursor) != 0) {
      outcome = step_failed(line, "%s could not attach", readers[attached].name);
      goto detach;
    }
  printf("  ring buffer \"CAM1\": %d KiB, %d slots; %d frames, an I-frame of %d bytes every %d\n",
         DATA_BYTES >> 10, SLOTS, UNITS, KEY_FRAME_BYTES, KEY_FRAME_EVERY);
  printf(
      "  the encoder stays at most %d units ahead of the recorder and the streamer;\n"
      "  the slow viewer spends %d frame times on each unit and nobody waits for it\n",
      AHEAD_MAX, SLOW_FRAMES);
  double began = run_seconds();
  for (; started < READERS; ++started)
    if (pthread_create(&readers[started].thread, NULL, read_units, &readers[started]) != 0) {
      outcome = step_failed(line, "could not start the %s thread", readers[started].name);
      break;
    }
  if (started == READERS && pthread_create(&encoder_thread, NULL, encode, &encoder) != 0) {
    outcome = step_failed(line, "could not start the encoder thread");
  } else if (started == READERS) {
    pthread_join(encoder_thread, NULL);
  }
  if (started < READERS || outcome != STEP_PASSED) {
    pthread_mutex_lock(&lock);
    done = 1;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
  }
  for (int i = 0; i < started; ++i) pthread_join(readers[i].thread, NULL);
  if (outcome == STEP_PASSED) {
    printf("  encoder pushed %d units, %.1f MB, in %.2f s\n", UNITS, (double)encoder.bytes / 1e6,
           run_seconds() - began);
    for (int i = 0; i < READERS; ++i)
      printf("  %-12s %4u delivered, %u caught up with the newest unit, %u damaged, last unit %u\n",
             readers[i].name, readers[i].delivered, readers[i].caught_up, readers[i].damaged,
             readers[i].last_seq);
    outcome = judge(line, &encoder);
  }
detach:
  for (int i = 0; i < attached; ++i) ringbuffer_detach(&readers[i].cursor);
  ringbuffer_unregister_push_cb(encoder.rb, on_push);
destroy:
  ringbuffer_destroy(encoder.rb);
  return outcome;
}
