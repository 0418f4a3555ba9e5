// charset/utf8_detect.cpp: is this a UTF-8 character, are these bytes UTF-8 text?
//
// The character test is strict where the converters are lenient: continuation bytes must
// be 10xxxxxx and overlong forms are refused. The text test counts the bytes that form
// characters; ASCII counts, so ordinary ASCII text passes as UTF-8.

#include <vexo/charset.h>

#include "charset/utf8.h"

namespace vexo::charset {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

int utf8_character_length(const unsigned char *in, int available) {
  if (available <= 0) return 0;
  const unsigned lead = in[0];
  if (lead <= 0x7E) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 2 || !continuation(in[1]) || !continuation(in[2])) return 0;
    const unsigned value = ((lead & 0x0F) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
    return value >= 0x800 ? 3 : 0;
  }
  if (lead >= 0xC0 && lead <= 0xDF) {
    if (!continuation(in[1])) return 0;
    const unsigned value = ((lead & 0x1F) << 6) | (in[1] & 0x3Fu);
    return value >= 0x80 ? 2 : 0;
  }
  return 0;
}

}  // namespace vexo::charset

extern "C" VEXO_API int isUTF8Byte(const char *bytes, int available) {
  return vexo::charset::utf8_character_length(reinterpret_cast<const unsigned char *>(bytes),
                                              available);
}

extern "C" VEXO_API int isUTF8Bytes(const char *bytes, int len) {
  if (len <= 1) return 0;
  const auto *in = reinterpret_cast<const unsigned char *>(bytes);
  if (len > 3 && vexo_utf8_starts_with_bom(in)) return 1;
  int in_characters = 0;
  // A character found at i ends at most at the last byte, so i never passes len.
  for (int i = 0; i < len;) {
    const int length = vexo::charset::utf8_character_length(in + i, len - 1 - i);
    in_characters += length;
    i += length > 0 ? length : 1;
  }
  return in_characters > len / 4 ? 1 : 0;
}
