// dns/answer_take.cpp: checking an answer against its run and merging its addresses.
//
// A datagram counts only if it comes from port 53 of a destination of the current run and
// carries the ID of one of the run's queries; anything else leaves the run exactly as it
// was. An answer's new addresses are appended in random order: the success callback gets
// the first, so each run picks one of its first answer's addresses at random, and later
// starts hand the rest out in the stored order.
//
// Lock: the caller holds the loop's lock and then the resolver's.

#include <stdlib.h>

#include <vexo/sysutil.h>

#include "dns/answer_take.h"
#include "dns/answer_walk.h"
#include "dns/wire_format.h"

namespace vexo::dns {
namespace {

constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kRcodeMask = 0x000F;

bool queried(const Lookup &lookup, const sockaddr_in &from) {
  if (from.sin_family != AF_INET || from.sin_port != htons(kServerPort)) return false;
  for (int i = 0; i < lookup.sent_count; ++i) {
    if (lookup.sent[i].destination == from.sin_addr.s_addr) return true;
  }
  return false;
}

bool carries_run_id(const Lookup &lookup, uint16_t id) {
  for (int i = 0; i < lookup.sent_count; ++i) {
    if (lookup.sent[i].id == id) return true;
  }
  return false;
}

bool held(const Lookup &lookup, uint32_t address) {
  for (uint32_t i = 0; i < lookup.addr_count; ++i) {
    if (lookup.addrs[i] == address) return true;
  }
  return false;
}

}  // namespace

void merge_addresses(Lookup &lookup, const uint32_t *found, int n) {
  uint32_t fresh[DNS_MAX_ADDRS];
  const uint32_t room = DNS_MAX_ADDRS - lookup.addr_count;
  uint32_t f = 0;
  for (int i = 0; i < n && f < room; ++i) {
    if (found[i] != 0 && !held(lookup, found[i])) fresh[f++] = found[i];
  }
  for (uint32_t appended = 0; appended < f; ++appended) {
    uint32_t r = static_cast<uint32_t>(random()) % f;
    while (fresh[r] == 0) r = (r + 1) % f;
    lookup.addrs[lookup.addr_count + appended] = fresh[r];
    fresh[r] = 0;
  }
  lookup.addr_count += f;
}

Taken take_answer(Lookup &lookup, const uint8_t *datagram, size_t length, const sockaddr_in &from) {
  if (length < 2 || !queried(lookup, from) || !carries_run_id(lookup, read_u16(datagram))) {
    return {Verdict::kNotOurs, 0};
  }
  --lookup.pending;
  // An answer too short to hold its flags and counts is no response either.
  if (length < kHeaderBytes) return {Verdict::kFailed, DNS_ERR_RESPONSE};
  const uint16_t flags = read_u16(datagram + 2);
  if ((flags & kFlagResponse) == 0 || (flags & kRcodeMask) != 0) {
    return {Verdict::kFailed, DNS_ERR_RESPONSE};
  }
  uint32_t found[DNS_MAX_ADDRS];
  const int n = collect_addresses(datagram, length, lookup.question_len, found, DNS_MAX_ADDRS);
  if (n > 0 && lookup.addr_count < DNS_MAX_ADDRS) merge_addresses(lookup, found, n);
  if (lookup.addr_count == 0) return {Verdict::kFailed, DNS_ERR_NO_ADDR};
  lookup.stamp = get_sys_uptime();
  return {Verdict::kAccepted, 0};
}

}  // namespace vexo::dns
