// charset/gb2312_encode.cpp: UCS-2 text to GB2312.
//
// Each unit finds its GB2312 code in the generated index in two reads, with the same result
// as searching gUCS2Table (no value occurs twice there). When the text ends before the
// output is full, the rest of the output is filled with zero bytes and the result is the
// whole size; a text cut short by a full output ends with one NUL.

#include <string.h>

#include <algorithm>

#include <vexo/charset.h>

#include "charset/ascii_block.h"
#include "charset/gb2312.h"
#include "charset/ucs2.h"

namespace vexo::charset::gb2312 {

int from_ucs2_string(unsigned char *out, int size, const unsigned char *in) {
  if (out == nullptr || in == nullptr || size <= 1) return 0;
  const int last = std::min(size, kMaxOutput) - 1;  // the place kept for the NUL
  int pos = 0;
  for (const unsigned char *at = in; pos < last; at += 2) {
    const uint16_t unit = load_unit(at);
    if (unit == 0) {
      memset(out + pos, 0, static_cast<size_t>(last - pos));
      pos = last;
      break;
    }
    if (unit < 0x80) {
      // A run of ASCII, as long as the output has room; the loop steps over its last unit.
      const int run =
          static_cast<int>(ascii::narrow(out + pos, at, static_cast<size_t>(last - pos)));
      pos += run;
      at += 2 * (run - 1);
      continue;
    }
    // A run of characters of two bytes each, as many as the output has room for beside
    // the NUL; the loop steps over the last one.
    const int room = (last - pos) / 2;
    if (room == 0) break;
    unsigned char *to = out + pos;
    unsigned char *const end = to + 2 * room;
    const unsigned char *from = at;
    for (uint16_t next = unit;;) {
      memcpy(to, code_of(next), 2);
      to += 2;
      from += 2;
      if (to == end || (next = load_unit(from)) < 0x80) break;
    }
    pos = static_cast<int>(to - out);
    at = from - 2;
  }
  out[pos] = 0;
  return pos + 1;
}

}  // namespace vexo::charset::gb2312

extern "C" VEXO_API int charsetUCS2ToGB2312String(char *gb2312, int size,
                                                  const unsigned char *ucs2) {
  return vexo::charset::gb2312::from_ucs2_string(reinterpret_cast<unsigned char *>(gb2312), size,
                                                 ucs2);
}
