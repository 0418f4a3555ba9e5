// util/mac_text.cpp: MAC addresses as text and back.
//
// The reader looks at one character at a time and stops at the first one out of place,
// so it never reads past the terminating zero of a short text.

#include <stdio.h>

#include <vexo/bytes.h>

#include "util/hex_digit.h"

extern "C" VEXO_API int mac_to_hex(const char *text, uint8_t *mac) {
  using vexo::util::hex_digit_value;
  if (text == nullptr || mac == nullptr) return -1;
  for (int i = 0; i < 6; ++i) {
    if (*text == '-') ++text;  // one dash before a byte, never two
    const int high = hex_digit_value(text[0]);
    if (high < 0) return -1;
    const int low = hex_digit_value(text[1]);
    if (low < 0) return -1;
    mac[i] = static_cast<uint8_t>(high << 4 | low);
    text += 2;
  }
  return 0;
}

extern "C" VEXO_API int hex_to_mac(char *text, size_t size, const uint8_t *mac) {
  if (text == nullptr || mac == nullptr || size < 18) return -1;
  snprintf(text, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
           mac[5]);
  return 0;
}
