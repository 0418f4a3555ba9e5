// dns/answer_walk.h: reading IPv4 addresses out of an answer, never past its end (private).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vexo::dns {

// Stores the addresses of up to max A records of the answer section, which starts at
// byte 12 + question_len of the length bytes at packet; returns how many it stored.
int collect_addresses(const uint8_t *packet, size_t length, int question_len, uint32_t *out,
                      int max);

// The address of the first A record of the answer section, or 0.
uint32_t first_address(const uint8_t *packet, size_t length, int question_len);

}  // namespace vexo::dns
