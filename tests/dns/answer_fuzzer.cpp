// Fuzzes what answers do to an open run: arbitrary datagrams from the queried servers,
// from other ports and from addresses never queried, one after another on one lookup.
// Input: datagrams, each as a source byte, a length (two bytes, big-endian) and the bytes.
// The source byte picks a destination of the run (low two bits); bit 2 moves it off port
// 53, bit 3 to an address not queried. The run sent IDs 3 to 6 for "one.test".

#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dns/answer_take.h"

namespace {

using vexo::dns::Lookup;
using vexo::dns::Verdict;

const char *const kDestinations[] = {"127.0.0.2", "127.0.0.3", "127.0.0.251", "127.0.0.252"};

Lookup open_run() {
  Lookup lookup;
  memset(&lookup, 0, sizeof lookup);
  lookup.fd = 7;
  lookup.name = "one.test";
  lookup.question_len = 14;
  lookup.ticks_left = DNS_QUERY_TICKS;
  for (int i = 0; i < 4; ++i) {
    lookup.sent[i] = {inet_addr(kDestinations[i]), static_cast<uint16_t>(3 + i)};
  }
  lookup.sent_count = 4;
  lookup.pending = 4;
  return lookup;
}

// Whether the answer left every field it may change as it was.
bool unchanged(const Lookup &lookup, const Lookup &before) {
  return lookup.pending == before.pending && lookup.stamp == before.stamp &&
         lookup.addr_count == before.addr_count && lookup.next_index == before.next_index &&
         memcmp(lookup.addrs, before.addrs, sizeof lookup.addrs) == 0;
}

void check_addresses(const Lookup &lookup, const Lookup &before) {
  if (lookup.addr_count > DNS_MAX_ADDRS || lookup.addr_count < before.addr_count) abort();
  for (uint32_t i = 0; i < DNS_MAX_ADDRS; ++i) {
    if ((lookup.addrs[i] != 0) != (i < lookup.addr_count)) abort();
  }
  if (memcmp(lookup.addrs, before.addrs, before.addr_count * sizeof(uint32_t)) != 0) abort();
  // Addresses already held are never added again.
  for (uint32_t added = before.addr_count; added < lookup.addr_count; ++added) {
    for (uint32_t old = 0; old < before.addr_count; ++old) {
      if (lookup.addrs[added] == before.addrs[old]) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Lookup lookup = open_run();
  size_t pos = 0;
  while (size - pos >= 3) {
    const uint8_t source = data[pos];
    const size_t length =
        std::min<size_t>(static_cast<size_t>(data[pos + 1] << 8 | data[pos + 2]), size - pos - 3);
    // Exactly the datagram's bytes, so a read past them is caught.
    const std::vector<uint8_t> datagram(data + pos + 3, data + pos + 3 + length);
    pos += 3 + length;

    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_port = htons(source & 4 ? 5353 : 53);
    from.sin_addr.s_addr =
        source & 8 ? inet_addr("127.0.0.9") : inet_addr(kDestinations[source & 3]);

    const Lookup before = lookup;
    const vexo::dns::Taken taken =
        vexo::dns::take_answer(lookup, datagram.data(), datagram.size(), from);
    if (taken.verdict == Verdict::kNotOurs) {
      if (!unchanged(lookup, before)) abort();
      if (source & 12) continue;
    } else {
      if (source & 12) abort();  // only queried servers' port 53 is heard
      if (lookup.pending != before.pending - 1) abort();
      if (taken.verdict == Verdict::kAccepted && lookup.addr_count == 0) abort();
      if (taken.verdict == Verdict::kFailed && taken.code != DNS_ERR_RESPONSE &&
          taken.code != DNS_ERR_NO_ADDR) {
        abort();
      }
    }
    check_addresses(lookup, before);
  }
  return 0;
}
