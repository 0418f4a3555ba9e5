/**
 * @file
 * vexo/sock.h: one-call helpers that create IPv4 and link-layer sockets and set their
 * options.
 *
 * Byte orders: sock_create_udp() and sock_create_tcp() take the address and port in host
 * order, and sock_addr_get() and sock_port_get() return host order; the multicast
 * functions take addresses in network order (as inet_pton gives them); link-layer protocol
 * numbers are in host order. Only the two IPv4 creators print anything: "socket()" or
 * "bind()" through perror. None keeps state; all may be called from any thread.
 */
#ifndef VEXO_SOCK_H
#define VEXO_SOCK_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * Creates an AF_INET datagram socket. With port 0 it is returned unbound (addr ignored);
 * otherwise it is bound to addr:port (both host order). No option is set, so a port still
 * in use cannot be bound.
 * Returns the descriptor, or -1: after perror("socket()"), or after closing the socket
 * and perror("bind()").
 */
VEXO_API int sock_create_udp(uint32_t addr, int port);

/** As sock_create_udp() with an AF_INET stream socket; it neither listens nor connects. */
VEXO_API int sock_create_tcp(uint32_t addr, int port);

/** Switches fd to non-blocking mode (FIONBIO 1). Returns ioctl's result, 0 or -1. */
VEXO_API int sock_non_block(int fd);

/** Switches fd to blocking mode (FIONBIO 0). Returns ioctl's result, 0 or -1. */
VEXO_API int sock_block(int fd);

/** Allows sending to broadcast addresses (SO_BROADCAST 1). Returns setsockopt's result. */
VEXO_API int sock_broad_cast(int sock);

/** The port sock is bound to, in host order (0 if unbound); 65535 if getsockname fails. */
VEXO_API int sock_port_get(int sock);

/**
 * The IPv4 address sock is bound to, in host order, as an int; -1 if getsockname fails
 * (which cannot be told from 255.255.255.255).
 */
VEXO_API int sock_addr_get(int sock);

/** Joins multicast group on the interface with address iface (both network order). */
VEXO_API int sock_mcast_group(int sock, uint32_t iface, uint32_t group);

/** Leaves multicast group on the interface with address iface (both network order). */
VEXO_API int sock_mcast_leave_group(int sock, uint32_t iface, uint32_t group);

/** Sends multicast through the interface with address iface (network order). */
VEXO_API int sock_mcast_if(int sock, uint32_t iface);

/** Sets the multicast time-to-live to the single byte ttl mod 256. Returns setsockopt's result. */
VEXO_API int sock_mcast_ttl(int sock, int ttl);

/**
 * Binds the packet socket fd to interface ifname (the first 16 bytes of it count) and
 * link-layer protocol proto (host order). Returns 0, or -1 for a NULL name, a negative
 * descriptor, an unknown interface or a failed bind. Prints nothing.
 */
VEXO_API int sock_bind_to_device(int fd, int proto, const char *ifname);

/**
 * Creates an AF_PACKET raw socket for protocol proto (host order) bound to interface
 * ifname. Returns the descriptor, or -1 (a socket that cannot be bound is closed first).
 * Prints nothing.
 */
VEXO_API int sock_create_raw(int proto, const char *ifname);

VEXO_END_DECLS

#endif
