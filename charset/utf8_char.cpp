// charset/utf8_char.cpp: UTF-8 one character at a time, and counting characters.
//
// The lead byte alone decides how long a sequence is (vexo_utf8_sequence_length);
// continuation bytes are taken as they come, not tested. What keeps every read inside the
// text is that a byte after the lead is read only when the one before it was not the NUL,
// and that the count steps over a sequence only when the string still holds all of it.

#include <string.h>

#include <vexo/charset.h>

#include "charset/ucs2.h"
#include "charset/utf8.h"

namespace vexo::charset {

int utf8_to_unit(unsigned char *out, const unsigned char *in) {
  const unsigned lead = in[0];
  const int length = vexo_utf8_sequence_length(in[0]);
  // Four-byte characters are beyond UCS-2, and are consumed without being read.
  uint16_t unit = kInvalidUnit;
  if (length == 1) {
    unit = static_cast<uint16_t>(lead);
  } else if (length == 2) {
    if (in[1] != 0) unit = static_cast<uint16_t>(((lead & 0x1F) << 6) | (in[1] ^ 0x80));
  } else if (length == 3) {
    if (in[1] != 0 && in[2] != 0) {
      unit = static_cast<uint16_t>(((lead & 0x0F) << 12) | ((in[1] ^ 0x80) << 6) | (in[2] ^ 0x80));
    }
  }
  store_unit(out, unit);
  return vexo_utf8_bytes_taken(in[0]);
}

namespace {

int count_characters(const unsigned char *text) {
  size_t remaining = strlen(reinterpret_cast<const char *>(text));
  if (vexo_utf8_skips_bom(text, static_cast<long long>(remaining))) {
    text += VEXO_UTF8_BOM_SIZE;
    remaining -= VEXO_UTF8_BOM_SIZE;
  }
  int count = 0;
  // Stepping over a whole sequence stays inside the string: its length fits what is left.
  while (remaining > 0) {
    const size_t length = static_cast<size_t>(vexo_utf8_sequence_length(*text));
    if (length == 0 || length > remaining) break;
    text += length;
    remaining -= length;
    ++count;
  }
  return count;
}

}  // namespace
}  // namespace vexo::charset

extern "C" VEXO_API int charsetUTF8StringLen(const char *utf8) {
  if (utf8 == nullptr) return 0;
  return vexo::charset::count_characters(reinterpret_cast<const unsigned char *>(utf8));
}

extern "C" VEXO_API int charsetUTF8ToUCS2(unsigned char *ucs2, const char *utf8) {
  return vexo::charset::utf8_to_unit(ucs2, reinterpret_cast<const unsigned char *>(utf8));
}

extern "C" VEXO_API int charsetUCS2ToUTF8(char *utf8, uint16_t unit) {
  return vexo::charset::unit_to_utf8(reinterpret_cast<unsigned char *>(utf8), unit);
}
