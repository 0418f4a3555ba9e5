// util/hex_text.cpp: byte strings as hex text and back.
//
// Sizes are checked by division, never by computing 2n + 1 or 2n, which could wrap
// around for a huge n and let a write run past the output.

#include <stdint.h>
#include <string.h>

#include <vexo/bytes.h>

#include "util/hex_digit.h"

extern "C" VEXO_API int bytes_to_hex_str(const uint8_t *bytes, size_t n, char *text, size_t size) {
  using vexo::util::kUpperHexDigits;
  if (bytes == nullptr || text == nullptr || size == 0 || n > (size - 1) / 2) return -1;
  // A walk the compiler leaves as it is: vectorised, this loop would take a kilobyte of the
  // camera's code for texts of a few bytes.
  for (const uint8_t *end = bytes + n; bytes != end; ++bytes) {
    const unsigned byte = *bytes;
    *text++ = kUpperHexDigits[byte >> 4];
    *text++ = kUpperHexDigits[byte & 0xF];
  }
  *text = '\0';
  return 0;
}

extern "C" VEXO_API int hex_str_to_bytes(uint8_t *bytes, const char *text, size_t n) {
  using vexo::util::hex_digit_value;
  // No text in memory is SIZE_MAX characters long, so a larger n cannot be satisfied.
  if (bytes == nullptr || text == nullptr || n > SIZE_MAX / 2) return -1;
  if (strnlen(text, 2 * n) < 2 * n) return -1;
  memset(bytes, 0, n);
  for (size_t i = 0; i < n; ++i) {
    const int high = hex_digit_value(text[2 * i]);
    if (high < 0) return -1;
    bytes[i] = static_cast<uint8_t>(high << 4);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (low < 0) return -1;
    bytes[i] = static_cast<uint8_t>(bytes[i] | low);
  }
  return 0;
}
