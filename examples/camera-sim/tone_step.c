/*
 * tone_step.c: a generated 1 kHz tone taken from 16 kHz down to 8 kHz (the rate of a
 * G.711 talk-back channel) and back up to 16 kHz, in place.
 *
 * Pitch and loudness must survive both ways: the pitch is measured from the rising zero
 * crossings, the loudness as the RMS level, both after the filter has settled.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vexo/audio.h>

#include "camera_sim.h"

enum {
  RATE = 16000,
  TONE_HZ = 1000,
  AMPLITUDE = 10000,
  SAMPLES = RATE / 10, /* 100 ms */
  SETTLE = 32          /* samples at each rate left out of the measurements */
};

static const double pi = 3.14159265358979323846;

struct level {
  double hz, rms;
};

static struct level measure(const int16_t *pcm, int count, int rate) {
  struct level level = {0, 0};
  int first = -1, last = -1, crossings = 0;
  double sum = 0;
  for (int i = SETTLE; i < count; ++i) {
    sum += (double)pcm[i] * pcm[i];
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      crossings++;
    }
  }
  if (crossings > 1) level.hz = (double)(crossings - 1) * rate / (last - first);
  level.rms = sqrt(sum / (count - SETTLE));
  return level;
}

/* Whether the pitch and loudness stayed within a few per cent of the original's. */
static int close_to(struct level got, struct level original) {
  return fabs(got.hz - original.hz) < 0.02 * original.hz &&
         fabs(got.rms - original.rms) < 0.1 * original.rms;
}

enum outcome run_tone_step(const struct options *options, struct summary_line *line) {
  static int16_t pcm[SAMPLES];
  pcm_upsample_state state;
  (void)options;

  for (int i = 0; i < SAMPLES; ++i)
    pcm[i] = (int16_t)lround(AMPLITUDE * sin(2 * pi * TONE_HZ * i / RATE + 0.3));
  struct level original = measure(pcm, SAMPLES, RATE);
  printf("  tone at %d Hz: %d bytes, %.0f Hz, RMS %.0f\n", RATE, (int)sizeof pcm, original.hz,
         original.rms);

  int halved = audio_pcm_half_downsample(pcm, (int)sizeof pcm);
  if (halved != (int)sizeof pcm / 2)
    return step_failed(line, "halving %d bytes gave %d, not %d", (int)sizeof pcm, halved,
                       (int)sizeof pcm / 2);
  struct level low = measure(pcm, halved / 2, RATE / 2);
  printf("  halved to %d Hz: %d bytes, %.0f Hz, RMS %.0f\n", RATE / 2, halved, low.hz, low.rms);

  if (audio_pcm_double_upsample_init(&state, (int)sizeof state) != 0)
    return step_failed(line, "could not set up the doubling filter");
  int doubled = audio_pcm_double_upsample(pcm, halved, &state);
  if (doubled != (int)sizeof pcm)
    return step_failed(line, "doubling %d bytes gave %d, not %d", halved, doubled, (int)sizeof pcm);
  struct level high = measure(pcm, doubled / 2, RATE);
  printf("  doubled to %d Hz: %d bytes, %.0f Hz, RMS %.0f\n", RATE, doubled, high.hz, high.rms);

  if (!close_to(low, original) || !close_to(high, original))
    return step_failed(line, "the tone changed: %.0f Hz / RMS %.0f, then %.0f Hz / RMS %.0f",
                       low.hz, low.rms, high.hz, high.rms);
  summarise(line, "%d Hz tone: 16 kHz -> 8 kHz -> 16 kHz, RMS %.0f -> %.0f -> %.0f", TONE_HZ,
            original.rms, low.rms, high.rms);
  return STEP_PASSED;
}
