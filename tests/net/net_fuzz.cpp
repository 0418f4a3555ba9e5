// Fuzz target: valid_domain against the plain model of its rules on any text, and the
// address checks against their definitions on any four values.

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <vexo/netcheck.h>

#include "net/domain_model.h"

namespace {

// Uses each input twice: its bytes up to the first zero as a text, and its first 16 bytes as
// address, mask, gateway and MTU. The library's answers are compared with results worked out here,
// and a mismatch aborts, which the fuzzer reports as a crash. Inputs under 16 bytes test the text
// alone.
uint32_t read32(const uint8_t *data) {
  uint32_t value;
  memcpy(&value, data, sizeof value);
  return value;
}

void check(bool holds) {
  if (!holds) abort();
}

// The checks written from their definitions, bit by bit.
bool mask_by_bits(uint32_t mask) {
  const uint32_t bits = ntohl(mask);
  bool seen_zero = false;
  for (int bit = 31; bit >= 0; --bit) {
    const bool one = (bits >> bit) & 1;
    if (one && seen_zero) return false;
    if (!one) seen_zero = true;
  }
  // A zero mask gets through the loop, so it is refused here.
  return bits != 0;
}

void check_addresses(uint32_t addr, uint32_t mask, uint32_t gateway, unsigned mtu) {
  const uint8_t first = reinterpret_cast<const uint8_t *>(&addr)[0];
  const int id = ip_network_id(addr);
  const int expected_id = first < 128   ? 'A'
                          : first < 192 ? 'B'
                          : first < 224 ? 'C'
                          : first < 240 ? 'D'
                                        : 'E';
  check(id == expected_id);
  check(valid_ip_addr(addr) == (first != 0 && first != 127 && first < 240));
  check(is_multi_ip(addr) == (id == 'D'));
  check(valid_mask(mask) == mask_by_bits(mask));
  const uint32_t a = ntohl(addr), m = ntohl(mask);
  const bool pair = valid_ip_addr(addr) && !is_multi_ip(addr) && (a & m) != 0 && (a & m) != m &&
                    (a & ~m) != 0 && (a & ~m) != ~m;
  check(valid_ip_mask_pair(addr, mask) == pair);
  const bool gateway_ok = gateway == 0 || (valid_ip_addr(gateway) && !is_multi_ip(gateway));
  const bool settings = mtu >= 576 && mtu <= 1500 && valid_mask(mask) && pair && gateway_ok;
  check(check_valid_param(mtu, addr, mask, gateway) == (settings ? 0 : -1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *chars = reinterpret_cast<const char *>(data);
  // The input need not end in a zero: strnlen stops at size, and the copy supplies the terminator.
  const std::string text(chars, strnlen(chars, size));
  check(valid_domain(text.c_str()) == vexo::test::domain_model(text));
  if (size >= 16) {
    // The remainder keeps the MTU within 0 to 2047, so values fall on both sides of 576 and 1500.
    check_addresses(read32(data), read32(data + 4), read32(data + 8), read32(data + 12) % 2048);
  }
  return 0;
}
