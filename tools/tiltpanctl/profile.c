/*
 * profile.c: the step-frequency profile of a simulated motor, the way people look at a
 * head while tuning its speeds: an SVG plot of the rate chosen at each step against
 * time, with the ramp phases shaded and each move labelled, and the same points as a
 * CSV table for those who plot elsewhere.
 *
 * A move is a run of the step timer: the step that ends a run (no next period) closes
 * it, and the next step recorded opens another; a run during which the module calibrates
 * is labelled a calibration. A step that would take the head past an end stop is one the
 * motor loses against it: the head stays at the stop, and so do the plot and the table,
 * whatever the module's counter says until the calibration sets it. The step observer
 * runs inside the simulated timer handler; it only appends to an array that nothing else
 * touches until the work queue has settled.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "motor/platform/sim/peek.h"
#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

struct point {
  long long time_ns;
  int position;
  int freq;
  int phase;
  int move;        /* counted from 1 */
  int calibration; /* the module calibrated during the move */
};

static struct {
  int motor;
  int lowest, highest; /* the end stops */
  int moves;
  int calibrating; /* the open move is part of a calibration */
  int run_ended;   /* the next step opens a move */
  int out_of_memory;
  struct point *points;
  size_t count, capacity;
} profile;

static void record(void *context, const struct tp_sim_step *step) {
  struct point *point;

  (void)context;
  if (step->motor != profile.motor) return;
  if (step->period_ns == 0) {
    profile.run_ended = 1;
    return;
  }
  if (profile.count == profile.capacity) {
    size_t capacity = profile.capacity ? profile.capacity * 2 : 1024;
    struct point *grown = realloc(profile.points, capacity * sizeof(*grown));

    if (grown == NULL) {
      profile.out_of_memory = 1;
      return;
    }
    profile.points = grown;
    profile.capacity = capacity;
  }
  if (profile.run_ended || profile.moves == 0) {
    struct tp_peek motor;

    profile.moves++;
    profile.run_ended = 0;
    profile.calibrating = tp_peek_motor(profile.motor, &motor) == 0 && motor.is_calibrating;
  }
  point = &profile.points[profile.count++];
  point->time_ns = step->time_ns;
  point->position = step->steps < profile.lowest    ? profile.lowest
                    : step->steps > profile.highest ? profile.highest
                                                    : step->steps;
  point->calibration = profile.calibrating;
  point->freq = step->freq;
  point->phase = step->ramp_state & 3;
  point->move = profile.moves;
}

void profile_start(int motor, int lowest, int highest) {
  memset(&profile, 0, sizeof(profile));
  profile.motor = motor;
  profile.lowest = lowest;
  profile.highest = highest;
  tp_sim_observe_steps(record, NULL);
}

static const char *const phase_names[4] = {"constant", "accelerating", "cruising", "decelerating"};
static const char *const phase_colours[4] = {"#eeeeee", "#cfe8ff", "#d9f2d0", "#ffe0c8"};

#define WIDTH 960
#define HEIGHT 460
#define LEFT 70
#define RIGHT 20
#define TOP 56
#define BOTTOM 84

/* The plot's scales: seconds since the first step across, steps per second up. */
struct scales {
  long long first_ns;
  double seconds;
  int top;
};

static double seconds_of(const struct scales *s, const struct point *p) {
  return (double)(p->time_ns - s->first_ns) / 1e9;
}

static double x_of(const struct scales *s, double seconds) {
  return LEFT + seconds * (WIDTH - LEFT - RIGHT) / (s->seconds > 0 ? s->seconds : 1);
}

static double y_of(const struct scales *s, int freq) {
  return HEIGHT - BOTTOM - (double)freq * (HEIGHT - TOP - BOTTOM) / s->top;
}

/* A tick spacing of 1, 2 or 5 times a power of ten, giving at most ten ticks. */
static double tick_spacing(double span) {
  static const double multiples[3] = {1, 2, 5};

  for (double power = 1e-3;; power *= 10)
    for (int i = 0; i < 3; i++)
      if (span / (power * multiples[i]) <= 10) return power * multiples[i];
}

/* The index (from 1) of the first step at or after @seconds. */
static size_t step_at(const struct scales *s, double seconds) {
  size_t k = 0;

  while (k + 1 < profile.count && seconds_of(s, &profile.points[k]) < seconds) k++;
  return k + 1;
}

static void write_axes(FILE *out, const struct scales *s) {
  double spacing = tick_spacing(s->seconds > 0 ? s->seconds : 1);

  for (int tick = 0; tick <= s->top; tick += (int)tick_spacing(s->top)) {
    fprintf(out, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#bbbbbb\"/>\n", LEFT,
            y_of(s, tick), WIDTH - RIGHT, y_of(s, tick));
    fprintf(out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", LEFT - 6,
            y_of(s, tick) + 4, tick);
  }
  for (double t = 0; t <= s->seconds + spacing / 1000; t += spacing) {
    fprintf(out, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%g</text>\n", x_of(s, t),
            HEIGHT - BOTTOM + 16, t);
    fprintf(out,
            "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"#777777\" "
            "font-size=\"10\">step %zu</text>\n",
            x_of(s, t), HEIGHT - BOTTOM + 29, step_at(s, t));
  }
  fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">time (s); grey: step index</text>\n",
          (WIDTH + LEFT) / 2, HEIGHT - BOTTOM + 46);
  fprintf(out,
          "<text transform=\"translate(18 %d) rotate(-90)\" text-anchor=\"middle\">"
          "step frequency (steps per second)</text>\n",
          (HEIGHT + TOP - BOTTOM) / 2);
}

/* The phases as bands behind the curves. */
static void write_bands(FILE *out, const struct scales *s) {
  const struct point *p = profile.points;
  size_t k, start;

  for (start = 0; start < profile.count; start = k) {
    for (k = start; k < profile.count && p[k].phase == p[start].phase && p[k].move == p[start].move;
         k++)
      ;
    fprintf(out, "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
            x_of(s, seconds_of(s, &p[start])), TOP,
            x_of(s, seconds_of(s, &p[k - 1])) - x_of(s, seconds_of(s, &p[start])) + 1.0,
            HEIGHT - TOP - BOTTOM, phase_colours[p[start].phase]);
  }
}

/* One move's curve, from point @first up to @end. */
static void write_curve(FILE *out, const struct scales *s, size_t first, size_t end) {
  fprintf(out, "<polyline fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1.5\" points=\"");
  for (size_t k = first; k < end; k++)
    fprintf(out, "%.1f,%.1f ", x_of(s, seconds_of(s, &profile.points[k])),
            y_of(s, profile.points[k].freq));
  fprintf(out, "\"/>\n");
}

/* One move's label at its start, on one of two rows so that neighbours do not collide;
 * in the right half it ends at the move's end instead, so it stays inside the plot. */
static void write_label(FILE *out, const struct scales *s, size_t first, size_t end) {
  const struct point *p = profile.points;
  double from = x_of(s, seconds_of(s, &p[first])), to = x_of(s, seconds_of(s, &p[end - 1]));
  int right = from > (WIDTH + LEFT) / 2;

  fprintf(out,
          "<text x=\"%.1f\" y=\"%d\" font-size=\"11\" text-anchor=\"%s\">"
          "%s %d: %zu steps to %d</text>\n",
          right ? to - 2 : from + 2, TOP + 14 + 13 * ((p[first].move - 1) % 2),
          right ? "end" : "start", p[first].calibration ? "calibration" : "move", p[first].move,
          end - first, p[end - 1].position);
}

static void write_legend(FILE *out) {
  int seen[4] = {0}, x = LEFT;

  for (size_t k = 0; k < profile.count; k++) seen[profile.points[k].phase] = 1;
  for (int i = 0; i < 4; i++) {
    if (!seen[i]) continue;
    fprintf(out,
            "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"14\" fill=\"%s\" stroke=\"#888888\"/>\n",
            x, HEIGHT - 20, phase_colours[i]);
    fprintf(out, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 20, HEIGHT - 9, phase_names[i]);
    x += 150;
  }
}

/* "1 calibration and 2 moves": the calibrations (runs of calibrating moves) and the other
 * moves. */
static void count_moves(char *text, size_t size) {
  int calibrations = 0, moves = 0;

  for (size_t k = 0; k < profile.count; k++) {
    const struct point *p = &profile.points[k];

    if (k > 0 && p->move == p[-1].move) continue;
    if (!p->calibration)
      moves++;
    else if (k == 0 || !p[-1].calibration)
      calibrations++;
  }
  if (calibrations == 0)
    snprintf(text, size, "%d move%s", moves, moves == 1 ? "" : "s");
  else if (moves == 0)
    snprintf(text, size, "%d calibration%s", calibrations, calibrations == 1 ? "" : "s");
  else
    snprintf(text, size, "%d calibration%s and %d move%s", calibrations,
             calibrations == 1 ? "" : "s", moves, moves == 1 ? "" : "s");
}

static void write_svg(FILE *out, const char *title) {
  struct scales s = {0, 0, 100};
  int highest = 0, basis, spacing;
  size_t k, first;
  char moves[64];

  if (profile.count) {
    s.first_ns = profile.points[0].time_ns;
    s.seconds = seconds_of(&s, &profile.points[profile.count - 1]);
  }
  for (k = 0; k < profile.count; k++)
    if (profile.points[k].freq > highest) highest = profile.points[k].freq;
  /* A round top, a whole number of ticks a tenth or more above the highest rate (and
   * never under 10 steps/s, so that every tick is a whole rate). */
  basis = highest < 10 ? 10 : highest;
  spacing = (int)tick_spacing(basis * 1.1);
  s.top = (basis + basis / 10 + spacing) / spacing * spacing;

  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
          "font-family=\"sans-serif\" font-size=\"12\">\n",
          WIDTH, HEIGHT);
  count_moves(moves, sizeof moves);
  fprintf(out, "<title>%s: step frequency, %zu steps in %s over %.2f s</title>\n", title,
          profile.count, moves, s.seconds);
  fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  fprintf(out,
          "<text x=\"%d\" y=\"24\" font-size=\"16\">%s: step frequency, %zu steps in "
          "%s over %.2f s, highest %d steps/s</text>\n",
          LEFT, title, profile.count, moves, s.seconds, highest);
  write_bands(out, &s);
  for (int pass = 0; pass < 2; pass++) {
    for (first = 0; first < profile.count; first = k) {
      for (k = first; k < profile.count && profile.points[k].move == profile.points[first].move;
           k++)
        ;
      if (pass == 0)
        write_curve(out, &s, first, k);
      else
        write_label(out, &s, first, k);
    }
  }
  write_axes(out, &s);
  write_legend(out);
  fprintf(out, "</svg>\n");
}

static void write_csv(FILE *out, const char *title) {
  long long first_ns = profile.count ? profile.points[0].time_ns : 0;

  (void)title;
  fprintf(out, "step,move,time_s,position,frequency_steps_per_s,phase\n");
  for (size_t k = 0; k < profile.count; k++) {
    const struct point *p = &profile.points[k];

    fprintf(out, "%zu,%d,%.6f,%d,%d,%s\n", k + 1, p->move, (double)(p->time_ns - first_ns) / 1e9,
            p->position, p->freq, phase_names[p->phase]);
  }
}

/* Writes one file with @write; 0, or -1 after a message naming the file. */
static int write_file(const char *path, void (*write)(FILE *out, const char *title),
                      const char *title) {
  FILE *out = fopen(path, "w");

  if (out == NULL) {
    fprintf(stderr, "tiltpanctl: %s: %s\n", path, strerror(errno));
    return -1;
  }
  write(out, title);
  if (ferror(out) | fclose(out)) {
    fprintf(stderr, "tiltpanctl: %s: %s\n", path, strerror(errno));
    return -1;
  }
  return 0;
}

int profile_write(const char *svg, const char *csv, const char *title) {
  int status = 0;

  tp_sim_observe_steps(NULL, NULL);
  if (profile.out_of_memory) {
    fprintf(stderr, "tiltpanctl: out of memory while recording the steps\n");
    status = -1;
  }
  if (status == 0 && svg && write_file(svg, write_svg, title)) status = -1;
  if (status == 0 && csv && write_file(csv, write_csv, title)) status = -1;
  free(profile.points);
  memset(&profile, 0, sizeof(profile));
  return status;
}
