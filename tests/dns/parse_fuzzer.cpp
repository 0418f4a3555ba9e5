// Fuzzes both answer walks with arbitrary datagrams, each in a buffer of exactly its own
// size, so any read past the bytes received is caught.
// Input: the question length (two bytes, big-endian, taken modulo 300), then the datagram.

#include <stdint.h>
#include <stdlib.h>

#include <vexo/dns.h>

#include "dns/answer_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int question_len = (data[0] << 8 | data[1]) % 300;
  const uint8_t *datagram = data + 2;
  const size_t length = size - 2;

  uint32_t all[DNS_MAX_ADDRS + 1];
  all[DNS_MAX_ADDRS] = 0xFEEDFACE;
  const int n = vexo::dns::collect_addresses(datagram, length, question_len, all, DNS_MAX_ADDRS);
  if (n < 0 || n > DNS_MAX_ADDRS || all[DNS_MAX_ADDRS] != 0xFEEDFACE) abort();

  uint32_t one = 0;
  if (vexo::dns::collect_addresses(datagram, length, question_len, &one, 1) != (n > 0 ? 1 : 0))
    abort();
  if (n > 0 && one != all[0]) abort();  // the walk is the same whatever the room

  (void)vexo::dns::first_address(datagram, length, question_len);
  return 0;
}
