// libFuzzer target: hex_str_to_bytes on any text. The first input byte is the byte count
// asked for, the rest is the text, in a heap block of exactly its size; the output is a
// heap block of exactly that count. Accepted text must print back as the upper-case form
// of its first 2n characters.

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/bytes.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t count = data[0];
  char *text = static_cast<char *>(malloc(size));
  memcpy(text, data + 1, size - 1);
  text[size - 1] = '\0';
  uint8_t *bytes = static_cast<uint8_t *>(malloc(count));
  if (hex_str_to_bytes(bytes, text, count) == 0) {
    char *printed = static_cast<char *>(malloc(2 * count + 1));
    if (bytes_to_hex_str(bytes, count, printed, 2 * count + 1) != 0) abort();
    for (size_t i = 0; i < 2 * count; ++i) {
      if (printed[i] != toupper(static_cast<unsigned char>(text[i]))) abort();
    }
    free(printed);
  }
  free(bytes);
  free(text);
  return 0;
}
