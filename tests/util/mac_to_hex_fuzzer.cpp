// libFuzzer target: mac_to_hex on any text. The text sits in a heap block of exactly its
// size, so a read past its terminating zero is caught. A text that is accepted must name
// the MAC whose printed form reads back to the same six bytes.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/bytes.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = '\0';
  uint8_t mac[6];
  memset(mac, 0xEE, sizeof mac);
  if (mac_to_hex(text, mac) == 0) {
    char printed[18];
    uint8_t again[6];
    if (hex_to_mac(printed, sizeof printed, mac) != 0 || mac_to_hex(printed, again) != 0 ||
        memcmp(mac, again, sizeof mac) != 0) {
      abort();
    }
  }
  free(text);
  return 0;
}
