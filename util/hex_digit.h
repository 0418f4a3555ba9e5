// util/hex_digit.h: the value of one hexadecimal digit, for the MAC and hex text readers.
#pragma once

namespace vexo::util {

// 0..15 for 0-9, a-f, A-F; -1 for any other character (the terminating zero included).
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace vexo::util
