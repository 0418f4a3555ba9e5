// charset/utf8_string.cpp: UTF-8 strings to UCS-2 buffers and back.
//
// UTF-8 input ends at its NUL; the length the caller gives only tells whether an
// unconvertible character is the text's last, and a last one is dropped rather than kept
// as 0xFFFF (vexo_utf8_drops_character). Both directions stop at the last character
// boundary that leaves room for the terminator, so the output is always terminated and
// nothing is written at or past the size given.

#include <vexo/charset.h>

#include "charset/ascii_block.h"
#include "charset/ucs2.h"
#include "charset/utf8.h"

namespace vexo::charset {
namespace {

// The unit of a whole three-byte character at `in`, or kInvalidUnit for anything else
// (and for EF BF BF, which the careful way tells from a broken character).
inline uint16_t whole_three_byte_unit(const unsigned char *in) {
  if ((in[0] & 0xF0) != 0xE0 || in[1] == 0 || in[2] == 0) return kInvalidUnit;
  return static_cast<uint16_t>(((in[0] & 0x0F) << 12) | ((in[1] ^ 0x80) << 6) | (in[2] ^ 0x80));
}

// True for the units 1 to 0x7F.
bool ascii_unit(uint16_t unit) { return static_cast<uint16_t>(unit - 1) < 0x7F; }

}  // namespace

int utf8_to_ucs2_string(unsigned char *out, int size, const unsigned char *in, int len) {
  if (out == nullptr || in == nullptr) return 0;
  if (vexo_utf8_skips_bom(in, len)) {
    in += VEXO_UTF8_BOM_SIZE;
    len -= VEXO_UTF8_BOM_SIZE;
  }
  const int even = size / 2 * 2;
  if (even < 2) return 0;
  if (in[0] == 0 || even == 2) {
    store_unit(out, 0);
    return 2;
  }
  const unsigned char *cursor = in;              // never at the NUL inside the loop
  unsigned char *const last = out + (even - 4);  // the last unit's place before the terminator
  for (unsigned char *at = out;; at += 2) {
    const unsigned lead = cursor[0];
    if (lead < 0x80) {
      // A run of ASCII, as long as the output has room: its last unit is the one just
      // written.
      const size_t run = ascii::widen(at, cursor, static_cast<size_t>(last - at) / 2 + 1);
      cursor += run;
      at += 2 * (run - 1);
      if (cursor[0] == 0 || at >= last) {
        store_unit(at + 2, 0);
        return static_cast<int>(at - out) + 4;
      }
      continue;
    }
    uint16_t unit;
    if ((unit = whole_three_byte_unit(cursor)) != kInvalidUnit) {
      // A run of whole, convertible three-byte characters (Chinese text), as long as the
      // output has room: its last unit is the one just written.
      for (;;) {
        store_unit(at, unit);
        cursor += 3;
        if (cursor[0] == 0 || at >= last) {
          store_unit(at + 2, 0);
          return static_cast<int>(at - out) + 4;
        }
        if ((unit = whole_three_byte_unit(cursor)) == kInvalidUnit) break;
        at += 2;
      }
      continue;
    }
    int consumed;
    // Whole, convertible characters of two bytes go straight through; everything that may
    // give 0xFFFF takes the careful way below.
    if ((lead & 0xE0) == 0xC0 && cursor[1] != 0) {
      unit = static_cast<uint16_t>(((lead & 0x1F) << 6) | (cursor[1] ^ 0x80));
      consumed = 2;
    } else {
      consumed = utf8_to_unit(at, cursor);
      unit = load_unit(at);
      if (vexo_utf8_drops_character(cursor, unit, consumed,
                                    static_cast<long long>(cursor - in) + consumed >= len)) {
        store_unit(at, 0);
        return static_cast<int>(at - out) + 2;
      }
    }
    store_unit(at, unit);
    cursor += consumed;
    if (cursor[0] == 0 || at >= last) {
      store_unit(at + 2, 0);
      return static_cast<int>(at - out) + 4;
    }
  }
}

int ucs2_to_utf8_string(unsigned char *out, int size, const unsigned char *in, int in_size) {
  if (out == nullptr || in == nullptr || size < 1) return 0;
  unsigned char *at = out;
  unsigned char *const end = out + (size - 1);  // the NUL's place when the output is full
  // A unit is read only when both its bytes lie inside the input size, and none after the
  // zero unit is used.
  int units_left = in_size / 2;
  while (units_left > 0 && at < end) {
    uint16_t unit = load_unit(in);
    if (ascii_unit(unit)) {
      // ASCII takes one byte per unit: as many units as fit need no other check.
      const int run = static_cast<int>(units_left < end - at ? units_left : end - at);
      const int taken = static_cast<int>(ascii::narrow(at, in, static_cast<size_t>(run)));
      at += taken;
      in += 2 * taken;
      units_left -= taken;
      continue;
    }
    if (unit == 0) break;
    if (unit > 0x7FF) {
      // A run of three-byte characters (Chinese text), as many as fit beside the NUL.
      const int room = static_cast<int>((end - at) / 3);
      const int most = units_left < room ? units_left : room;
      if (most == 0) break;
      int taken = 0;
      do {
        unit_to_utf8(at + 3 * taken, unit);
      } while (++taken < most && (unit = load_unit(in + 2 * taken)) > 0x7FF);
      at += 3 * taken;
      in += 2 * taken;
      units_left -= taken;
      continue;
    }
    if (utf8_length(unit) > end - at) break;  // no room for it and the NUL
    at += unit_to_utf8(at, unit);
    in += 2;
    --units_left;
  }
  *at = 0;
  return static_cast<int>(at - out) + 1;
}

}  // namespace vexo::charset

extern "C" VEXO_API int charsetUTF8ToUCS2String(unsigned char *ucs2, int size, const char *utf8,
                                                int len) {
  return vexo::charset::utf8_to_ucs2_string(ucs2, size,
                                            reinterpret_cast<const unsigned char *>(utf8), len);
}

extern "C" VEXO_API int charsetUCS2ToUTF8String(char *utf8, int size, const unsigned char *ucs2,
                                                int ucs2_size) {
  return vexo::charset::ucs2_to_utf8_string(reinterpret_cast<unsigned char *>(utf8), size, ucs2,
                                            ucs2_size);
}
