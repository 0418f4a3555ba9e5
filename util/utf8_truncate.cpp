// util/utf8_truncate.cpp: cutting a UTF-8 string without splitting a character.
//
// The first byte to drop is the one at position max; the cut goes before the first byte of
// the character that holds it, found by stepping back over continuation bytes (10xxxxxx).

#include <string.h>

#include <vexo/bytes.h>

extern "C" VEXO_API size_t utf8_truncate(char *text, size_t max) {
  if (text == nullptr) return 0;
  const size_t length = strlen(text);
  if (length <= max) return length;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  // Positions max down to max - 5, never below 0: no character is longer than six bytes.
  const size_t lowest = max >= 5 ? max - 5 : 0;
  size_t cut = max;
  for (size_t at = max + 1; at-- > lowest;) {
    if ((bytes[at] & 0xC0) != 0x80) {
      if (bytes[at] != 0xFE && bytes[at] != 0xFF) cut = at;
      break;
    }
  }
  text[cut] = '\0';
  return cut;
}
