// audio/pcm_half.cpp: halving the sample rate by averaging each pair of samples.
//
// Output sample i overwrites input sample i, which has been read by then (it is part of
// pair i/2 or earlier), so the conversion runs forward in place.

#include <vexo/audio.h>

#include "audio/pcm_samples.h"

extern "C" VEXO_API int audio_pcm_half_downsample(void *pcm, int length) {
  using vexo::audio::load_sample;
  using vexo::audio::store_sample;
  if (pcm == nullptr || length <= 0) return -1;
  auto *bytes = static_cast<unsigned char *>(pcm);
  const int samples = length / 2;
  const int pairs = samples / 2;
  for (int i = 0; i < pairs; ++i) {
    // Two 16-bit samples never overflow 32 bits; C division truncates towards zero.
    const int32_t sum = load_sample(bytes + 4 * i) + load_sample(bytes + 4 * i + 2);
    store_sample(bytes + 2 * i, sum / 2);
  }
  if (samples % 2 != 0) {
    // A lone last sample has no partner inside the buffer: it stays as it is.
    store_sample(bytes + 2 * pairs, load_sample(bytes + 2 * (samples - 1)));
    return 2 * (pairs + 1);
  }
  return 2 * pairs;
}
