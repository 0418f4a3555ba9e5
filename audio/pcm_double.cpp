// audio/pcm_double.cpp: doubling the sample rate with a two-branch all-pass interpolator.
//
// Each input sample feeds two cascades of three first-order all-pass sections, one per
// output phase: the even cascade makes output 2i, the odd cascade output 2i + 1. Each
// cascade is a dependency chain from sample to sample, so both run side by side in one
// loop and the processor overlaps them. The input is first copied to the second half of
// the buffer; output sample pair i ends where input sample i + 1 of the copy begins, so
// the output never overtakes the copy still to be read.
//
// The arithmetic is signed 32-bit and wraps as the target's registers do (full-scale
// input reaches the wrap): it is done in uint32_t, where wrapping is defined.

#include <climits>
#include <cstddef>
#include <cstring>

#include <vexo/audio.h>

#include "audio/pcm_samples.h"

static_assert(sizeof(pcm_upsample_state) == 8 * sizeof(int32_t));
static_assert(offsetof(pcm_upsample_state, odd_input) == 0);
static_assert(offsetof(pcm_upsample_state, odd_third) == 12);
static_assert(offsetof(pcm_upsample_state, even_input) == 16);
static_assert(offsetof(pcm_upsample_state, even_third) == 28);

namespace vexo::audio {
namespace {

constexpr int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }
constexpr int32_t add(int32_t a, int32_t b) {
  return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t subtract(int32_t a, int32_t b) {
  return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t multiply(int32_t a, int32_t b) {
  return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Back from 2^14 scale, one up for negative values (the sections' rounding).
constexpr int32_t unscale(int32_t value) { return (value >> 14) + (value < 0 ? 1 : 0); }

constexpr int32_t saturate(int32_t value) {
  return value >= 32768 ? 32767 : value < -32768 ? -32768 : value;
}

struct Cascade {
  int32_t input;  // the last scaled input value
  int32_t first;
  int32_t second;
  int32_t third;
};

// One input through one cascade: new = previous input + c * (input - previous output)
// per section, coefficients over 2^14; returns the output sample.
template <int32_t C1, int32_t C2, int32_t C3>
inline int32_t filter(Cascade &cascade, int32_t scaled) {
  const int32_t first =
      add(cascade.input, multiply(C1, add(subtract(scaled, cascade.first), 8192) >> 14));
  const int32_t second = add(cascade.first, multiply(C2, unscale(subtract(first, cascade.second))));
  const int32_t third = add(cascade.second, multiply(C3, unscale(subtract(second, cascade.third))));
  cascade = {scaled, first, second, third};
  return saturate(third >> 14);
}

void upsample(unsigned char *out, const unsigned char *in, int samples, pcm_upsample_state &state) {
  Cascade even = {state.even_input, state.even_first, state.even_second, state.even_third};
  Cascade odd = {state.odd_input, state.odd_first, state.odd_second, state.odd_third};
  for (int i = 0; i < samples; ++i) {
    const int32_t scaled = (load_sample(in + 2 * i) + 1) * 16384;
    const int32_t even_sample = filter<821, 6110, 12382>(even, scaled);
    const int32_t odd_sample = filter<3050, 9368, 15063>(odd, scaled);
    store_sample(out + 4 * i, even_sample);
    store_sample(out + 4 * i + 2, odd_sample);
  }
  state = {odd.input,  odd.first,  odd.second,  odd.third,
           even.input, even.first, even.second, even.third};
}

}  // namespace
}  // namespace vexo::audio

extern "C" VEXO_API int audio_pcm_double_upsample_init(pcm_upsample_state *state, int size) {
  if (state == nullptr || size <= 0) return -1;
  memset(state, 0, static_cast<size_t>(size));
  return 0;
}

extern "C" VEXO_API int audio_pcm_double_upsample(void *pcm, int length,
                                                  pcm_upsample_state *state) {
  // The result is twice the length: a length whose double is no int is refused.
  if (pcm == nullptr || state == nullptr || length <= 0 || length > INT_MAX / 2) return -1;
  auto *bytes = static_cast<unsigned char *>(pcm);
  memcpy(bytes + length, bytes, static_cast<size_t>(length));
  vexo::audio::upsample(bytes, bytes + length, length / 2, *state);
  return 2 * length;
}
