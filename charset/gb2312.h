// charset/gb2312.h: the GB2312 converters as the composite conversions call them.
//
// Output positions of the GB2312 string conversions are signed 16-bit counts, so both
// treat any output size above kMaxOutput as kMaxOutput.
#pragma once

#include <stdint.h>

#include <array>

#include "charset/gb2312_layout.h"
#include "charset/gb2312_tables.h"
#include "charset/string_rules.h"

namespace vexo::charset::gb2312 {

constexpr int kMaxOutput = VEXO_GB2312_MAX_OUTPUT;

// For a group's bits and a place in the group (bits * 8 + place): the set bits below the
// place, or kAbsent when the place's own bit is clear.
constexpr uint8_t kAbsent = 0xFF;
inline constexpr std::array<uint8_t, 256 * 8> kBitsBelow = [] {
  std::array<uint8_t, 256 * 8> counts{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned place = 0, below = 0; place < 8; ++place) {
      counts[bits * 8 + place] = (bits >> place) & 1 ? uint8_t(below) : kAbsent;
      below += (bits >> place) & 1;
    }
  }
  return counts;
}();

// The GB2312 code of a unit, row byte first: FF FF when it has none.
inline const uint8_t *code_of(unsigned unit) {
  const unsigned page = kEncodePageOf[unit >> 8];
  const EncodeGroup group = kEncodeGroups[page][(unit >> 3) & 0x1F];
  const unsigned below = kBitsBelow[group.bits * 8u + (unit & 7)];
  const unsigned rank = kEncodePageRank[page] + group.offset + below;
  return kEncodeCodes[below == kAbsent ? unsigned(kCells) : rank];
}

int to_ucs2_string(unsigned char *out, int size, const unsigned char *in, int len);
int from_ucs2_string(unsigned char *out, int size, const unsigned char *in);

}  // namespace vexo::charset::gb2312
