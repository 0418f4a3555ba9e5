// audio/pcm_samples.h: loading and storing 16-bit samples at any byte address.
//
// The converters take caller buffers of bytes, so a sample may sit at an odd address;
// a fixed-size memcpy compiles to one plain load or store where the target allows it.
#pragma once

#include <stdint.h>
#include <string.h>

namespace vexo::audio {

inline int32_t load_sample(const unsigned char *at) {
  int16_t sample;
  memcpy(&sample, at, sizeof sample);
  return sample;
}

inline void store_sample(unsigned char *at, int32_t value) {
  const int16_t sample = static_cast<int16_t>(value);
  memcpy(at, &sample, sizeof sample);
}

}  // namespace vexo::audio
