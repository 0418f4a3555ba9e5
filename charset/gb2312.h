// charset/gb2312.h: the GB2312 converters as the composite conversions call them.
//
// Output positions of the GB2312 string conversions are signed 16-bit counts, so both
// treat any output size above kMaxOutput as kMaxOutput.
#pragma once

#include <stdint.h>

#include "charset/gb2312_tables.h"

namespace vexo::charset::gb2312 {

constexpr int kMaxOutput = INT16_MAX;

// The GB2312 code (row byte << 8 | column byte) of a unit, or 0xFFFF when it has none.
inline uint16_t encode_unit(uint16_t unit) {
  const uint16_t code = kEncodePages[kEncodePageOf[unit >> 8]][unit & 0xFF];
  return code != 0 ? code : 0xFFFF;
}

int to_ucs2_string(unsigned char *out, int size, const unsigned char *in, int len);
int from_ucs2_string(unsigned char *out, int size, const unsigned char *in);

}  // namespace vexo::charset::gb2312
