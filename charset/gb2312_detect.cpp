// charset/gb2312_detect.cpp: is this a GB2312 pair, are these bytes GB2312 text?
//
// Any three-byte UTF-8 character decides against GB2312 at once, because UTF-8 is far less
// likely to be well formed by chance than a GB2312 pair is; the pair test only looks at the
// byte ranges, not at the gaps inside rows.

#include <vexo/charset.h>

#include "charset/utf8.h"

namespace vexo::charset::gb2312 {
namespace {

int pair_length(const unsigned char *in, int available) {
  if (available <= 0) return 0;
  const unsigned row = in[0];
  const unsigned column = in[1];
  const bool row_ok = (row >= 0xA1 && row <= 0xA9) || (row >= 0xB0 && row <= 0xF7);
  return row_ok && column >= 0xA1 && column <= 0xFE ? 2 : 0;
}

}  // namespace
}  // namespace vexo::charset::gb2312

extern "C" VEXO_API int isGB2312Byte(const char *bytes, int available) {
  return vexo::charset::gb2312::pair_length(reinterpret_cast<const unsigned char *>(bytes),
                                            available);
}

extern "C" VEXO_API int isGB2312Bytes(const char *bytes, int len) {
  using namespace vexo::charset;
  if (len <= 1) return 0;
  const auto *in = reinterpret_cast<const unsigned char *>(bytes);
  if (len > 3 && vexo_utf8_starts_with_bom(in)) return 0;
  bool found = false;
  for (int i = 0; i < len;) {
    if (in[i] <= 0x7E) {
      i += 1;
      continue;
    }
    const int available = len - 1 - i;
    if (len - i >= 3 && utf8_character_length(in + i, available) == 3) return 0;
    if (gb2312::pair_length(in + i, available) == 2) {
      found = true;
      i += 2;
    } else {
      i += 1;
    }
  }
  return found ? 1 : 0;
}
