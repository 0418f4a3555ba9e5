/**
 * @file
 * vexo/netcheck.h: checks of IPv4 settings and domain names.
 *
 * Addresses and masks are in network order (as inet_pton gives them): the "first octet"
 * is the byte first in memory. None of these allocates, prints or keeps state; all may be
 * called from any thread.
 */
#ifndef VEXO_NETCHECK_H
#define VEXO_NETCHECK_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** The classful network class of addr by its first octet: 'A', 'B', 'C', 'D' or 'E'. */
VEXO_API int ip_network_id(uint32_t addr);

/**
 * 1 when addr's first octet is neither 0 nor 127 and is below 240, else 0. Only the first
 * octet is looked at: multicast addresses pass.
 */
VEXO_API int valid_ip_addr(uint32_t addr);

/** 1 when mask is not 0 and its set bits form one run from the most significant bit, else 0. */
VEXO_API int valid_mask(uint32_t mask);

/** 1 when addr is a multicast address (first octet 224 to 239), else 0. */
VEXO_API int is_multi_ip(uint32_t addr);

/**
 * 1 when addr is a usable unicast address whose network part (under mask) is neither 0
 * nor all ones and whose host part is neither 0 nor all ones, else 0. The mask itself is
 * not checked for contiguity.
 */
VEXO_API int valid_ip_mask_pair(uint32_t addr, uint32_t mask);

/**
 * 0 when an interface may use these settings, else -1: mtu from 576 to 1500, addr a usable
 * unicast address, mask valid, addr and mask fitting together, and gateway either 0 (none)
 * or a usable unicast address (not necessarily in addr's network).
 */
VEXO_API int check_valid_param(unsigned int mtu, uint32_t addr, uint32_t mask, uint32_t gateway);

/**
 * 1 when domain is an acceptable domain name, else 0 (also for NULL). Accepted: fewer than
 * 256 characters; a run of 1 to 254 letters, digits, '_', '.' and '-' followed by nothing
 * but white space; dot-separated labels of 1 to 63 characters, not ending in a dot. White
 * space after the name counts towards the last label.
 */
VEXO_API int valid_domain(const char *domain);

VEXO_END_DECLS

#endif
