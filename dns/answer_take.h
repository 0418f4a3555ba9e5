// dns/answer_take.h: what one datagram on a lookup's socket does to its run (private).
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "dns/lookup.h"

namespace vexo::dns {

enum class Verdict {
  kNotOurs,   // not from a queried server's port 53, or no ID of this run: nothing changed
  kFailed,    // an answer, but no address came of it: code says why
  kAccepted,  // the lookup holds at least one address
};

struct Taken {
  Verdict verdict;
  int code;  // for kFailed
};

// Checks one received datagram against the lookup's run; for an answer, counts it off
// `pending` and merges its new addresses into the lookup.
Taken take_answer(Lookup &lookup, const uint8_t *datagram, size_t length, const sockaddr_in &from);

// Appends the addresses among found[0..n) that are new to the lookup, in random order,
// until it holds DNS_MAX_ADDRS.
void merge_addresses(Lookup &lookup, const uint32_t *found, int n);

}  // namespace vexo::dns
