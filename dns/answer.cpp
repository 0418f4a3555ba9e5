// dns/answer.cpp: the exported answer parsers.
//
// They take no length, so they read the caller's buffer as a receive buffer of
// DNS_PACKET_MAX bytes (the precondition in vexo/dns.h) and never beyond it. The resolver
// itself uses the walks with the length it received.

#include <vexo/dns.h>

#include "dns/answer_walk.h"

extern "C" VEXO_API int get_muti_ip_addr_from_response_pkt(const void *packet, int question_len,
                                                           uint32_t *out, int max) {
  return vexo::dns::collect_addresses(static_cast<const uint8_t *>(packet), DNS_PACKET_MAX,
                                      question_len, out, max);
}

extern "C" VEXO_API uint32_t dns_query_ip(const void *packet, int question_len) {
  return vexo::dns::first_address(static_cast<const uint8_t *>(packet), DNS_PACKET_MAX,
                                  question_len);
}
