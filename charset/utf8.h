// charset/utf8.h: the UTF-8 side of the converters, shared by the UTF-8 and GB2312 code.
//
// Everything works on unsigned bytes; the exported functions only cast their pointers. How
// a text's start and end are read is charset/string_rules.h's.
#pragma once

#include <stdint.h>

#include "charset/string_rules.h"

namespace vexo::charset {

constexpr uint16_t kInvalidUnit = VEXO_UNCONVERTIBLE_UNIT;

// The bytes of the UTF-8 form of a unit.
inline int utf8_length(uint16_t unit) { return unit <= 0x7F ? 1 : unit <= 0x7FF ? 2 : 3; }

// One character at `in` into the unit at `out`; returns the input bytes it consumed.
int utf8_to_unit(unsigned char *out, const unsigned char *in);

// The UTF-8 form of `unit` at `out`; returns its length.
inline int unit_to_utf8(unsigned char *out, uint16_t unit) {
  if (unit <= 0x7F) {
    out[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  if (unit <= 0x7FF) {
    out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  return 3;
}

// The length (1 to 3) of the well-formed character at `in`, or 0.
int utf8_character_length(const unsigned char *in, int available);

int utf8_to_ucs2_string(unsigned char *out, int size, const unsigned char *in, int len);
int ucs2_to_utf8_string(unsigned char *out, int size, const unsigned char *in, int in_size);

}  // namespace vexo::charset
