/**
 * @file
 * vexo/arp.h: asking the local Ethernet link who holds an IPv4 address.
 *
 * Each call broadcasts one ARP request from an interface and waits, up to a time limit,
 * for a reply from the probed address. It opens, uses and closes its own packet socket
 * (which needs the privilege to open one), so calls are independent and may run in several
 * threads at once; each blocks its caller for up to the time limit. Nothing is printed.
 */
#ifndef VEXO_ARP_H
#define VEXO_ARP_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * Probes target_ip (network order) from interface, sending as sender_ip (network order,
 * may be 0) and sender_mac (6 bytes), and waits up to timeout_ms milliseconds (a negative
 * limit counts as 0: one poll without waiting).
 * Returns 0 when a host other than known_mac (6 bytes, or NULL for none) replied: the
 * address is in use. Returns 1 when no reply came within the limit, or the reply came
 * from known_mac: only then is the address free for the caller. Returns -1 when nothing
 * can be said of the address, with errno from the call that failed: the packet socket
 * could not be created (EPERM without the privilege), switching on SO_BROADCAST,
 * sending (ENETDOWN on an interface that is down, ENODEV for one that does not exist),
 * waiting or reading failed, or interface or sender_mac is NULL (EINVAL, nothing sent).
 * The interface is named by its first 13 characters.
 */
VEXO_API int arpping(uint32_t target_ip, const uint8_t *known_mac, uint32_t sender_ip,
                     const uint8_t *sender_mac, const char *interface, int timeout_ms);

/**
 * As arpping(), and when a reply decided the result (0, or 1 from known_mac) copies the
 * replying host's hardware address into mac_out (6 bytes) unless it is NULL; otherwise
 * mac_out is left untouched.
 */
VEXO_API int arpping_getmac(uint32_t target_ip, const uint8_t *known_mac, uint8_t *mac_out,
                            uint32_t sender_ip, const uint8_t *sender_mac, const char *interface,
                            int timeout_ms);

VEXO_END_DECLS

#endif
