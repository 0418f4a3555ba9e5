/**
 * @file
 * vexo/dns.h: the asynchronous DNS resolver (IPv4 A lookups over UDP).
 *
 * The wire side builds queries and reads addresses out of answers; it keeps no state but
 * the process-wide query ID counter and may be used on its own. The lookups run on the
 * event loop (vexo/inet.h): each start sends one query to every server the application's
 * server callback names and to two built-in fallback resolvers, all from one non-blocking
 * UDP socket, and the first answer with addresses ends the wait. Addresses of all answers
 * of a run (at most DNS_MAX_ADDRS) are kept for DNS_CACHE_SECONDS and handed out one per
 * later start of the same key: the name, both callbacks and the user value.
 *
 * IPv4 addresses are unsigned 32-bit values in network byte order (the four octets in
 * memory order, as inet_pton gives them).
 *
 * Threads: any thread may start, stop and free lookups. The success and failure callbacks
 * run either in the thread that called dns_query_start, before it returns, with no lock of
 * the library held, or later on the loop thread, with the loop's lock and the resolver's
 * held. They may call dns_query_start, dns_query_stop and dns_query_free (also for their
 * own key) and every inet_ function; on the loop thread they must not block on another
 * thread that uses the resolver or the loop. A start served from held addresses, and a
 * stop or free of a lookup whose run has ended, never wait for the loop's lock; they may
 * wait for a success or failure callback of any lookup running on the loop thread, which
 * holds the resolver's lock until it returns. The server callback has rules of its own
 * (dns_server_cb).
 */
#ifndef VEXO_DNS_H
#define VEXO_DNS_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** Addresses kept per lookup and read from one answer. */
#define DNS_MAX_ADDRS 8
/** Seconds for which a lookup's addresses are handed out after its last accepted answer. */
#define DNS_CACHE_SECONDS 3600
/** One-second ticks a run waits for its first address. */
#define DNS_QUERY_TICKS 5
/** Period of the clean-up that frees closed lookups with nothing left to hand out. */
#define DNS_CLEANUP_SECONDS 300
/** Bytes of a receive buffer: the most of a datagram the resolver reads. */
#define DNS_PACKET_MAX 1512

/** Failure codes passed to dns_failure_cb. */
#define DNS_ERR_NOMEM 1000      /**< no lookup record or receive buffer could be allocated */
#define DNS_ERR_NO_SERVER 1001  /**< no server callback, it failed, or it gave no address */
#define DNS_ERR_PARAM 1002      /**< NULL name or success callback, or no dns_list_init yet */
#define DNS_ERR_RECV 1003       /**< reading a datagram from the lookup's socket failed */
#define DNS_ERR_RESPONSE 1004   /**< the datagram is no response, or its response code is not 0 */
#define DNS_ERR_NO_ADDR 1005    /**< the answer holds no IPv4 address, nor does the lookup */
#define DNS_ERR_TIMEOUT 1006    /**< five ticks passed without an address */
#define DNS_ERR_SEND 1007       /**< no query of the run could be sent */
#define DNS_ERR_ADD_SOCKET 1008 /**< the loop refused the lookup's socket */
#define DNS_ERR_ADD_TIMER 1009  /**< the loop refused the lookup's tick timer */

/** Success: one IPv4 address (network byte order) and the key's user value. */
typedef void (*dns_success_cb)(uint32_t address, void *user);
/** Failure: the key's user value and one of the DNS_ERR_ codes. */
typedef void (*dns_failure_cb)(void *user, int code);
/**
 * Supplies up to three DNS servers: each pointer refers to a value that is 0 on entry;
 * store addresses (network byte order) in any of them, leave a slot 0 for none, and
 * return 0. Any other result means that no servers are to be had.
 * Called by each dns_query_start that gets past its checks and is no literal address, in
 * the starting thread, without the resolver's lock, and one call at a time across all
 * threads (the callback may keep its answer in a static buffer). It may call every
 * function of the library but dns_query_start, which would call it again from inside
 * itself: it may stop and free lookups and call every inet_ function, also while the loop
 * thread runs callbacks. It must not wait for another thread that is in dns_query_start.
 * A start on the loop thread never waits for the callback's turn: while another thread is
 * inside it, that start takes the servers the previous start obtained.
 */
typedef int (*dns_server_cb)(uint32_t *first, uint32_t *second, uint32_t *third);

/**
 * Sends one A query (class IN, recursion desired) for name to UDP port 53 of server from
 * fd, which is used as it is (neither bound nor connected here). The name ends at its
 * NUL or its first '/': "cam.example.org/index" is queried as "cam.example.org".
 * Returns 0 once sendto has accepted the datagram; -1 for a NULL or empty name, a server
 * of 0, a negative fd, a name the wire cannot carry (empty before the '/', more than 254
 * characters, an empty label, a label over 63 characters or a trailing dot), or a failed
 * sendto. Every call that gets past those checks takes the next query ID (the first of a
 * process is 3; they run to 59999, then 0), sent or not. Any thread.
 */
VEXO_API int send_dns_query_packet(const char *name, uint32_t server, int fd);

/**
 * Length of the question section send_dns_query_packet builds for name: the characters
 * before the NUL or first '/' plus 6. 0 for NULL or an empty name; 6 for a name that
 * begins with '/'.
 */
VEXO_API int dns_query_field_length(const char *name);

/**
 * Stores the addresses of the A records of an answer section in record order, at most
 * max, and returns how many it stored. question_len (from dns_query_field_length) says
 * where the answer section starts: at byte 12 + question_len.
 * Precondition: packet points to a buffer of at least DNS_PACKET_MAX readable bytes (a
 * receive buffer of that size); at most DNS_PACKET_MAX bytes are read and the walk stops
 * at that end with the addresses found so far. Returns 0 for NULL pointers, a negative
 * question_len or max <= 0.
 */
VEXO_API int get_muti_ip_addr_from_response_pkt(const void *packet, int question_len, uint32_t *out,
                                                int max);

/**
 * The address of the first A record of the answer section, or 0 if there is none.
 * Same precondition on packet as get_muti_ip_addr_from_response_pkt; 0 for a NULL packet
 * or a negative question_len.
 */
VEXO_API uint32_t dns_query_ip(const void *packet, int question_len);

/**
 * Sets up the resolver and its clean-up timer (every DNS_CLEANUP_SECONDS on the loop).
 * Call after inet_init and before the other resolver functions. Returns 0, also on every
 * later call; -1 before inet_init, in which case nothing is set up and a later call after
 * inet_init still does it all.
 */
VEXO_API int dns_list_init(void);

/** Stores the server callback (NULL unregisters), replacing any earlier one. Returns 0. */
VEXO_API int register_get_dns_server_handle(dns_server_cb callback);

/**
 * Starts a lookup of name (a host name, or an IPv4 address in dotted-quad text) for the
 * key (name, on_success, on_failure, user). Always returns 0: the outcome is one call of
 * on_success with an address or of on_failure (if not NULL) with a DNS_ERR_ code, or no
 * call at all if the run is stopped, freed or restarted first. A literal address whose
 * first octet is neither 0, 127 nor 240 or more is handed back at once; so are addresses
 * the key still holds while the server callback gives the same servers as at the previous
 * start of any key. Otherwise queries are sent and the answer arrives on the loop thread.
 * Before dns_list_init: on_failure gets DNS_ERR_PARAM.
 */
VEXO_API int dns_query_start(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                             void *user);

/**
 * Ends the key's current run, if any, so that it calls back no more; its record and the
 * addresses it holds stay for later starts. Returns 0, or -1 for a NULL name, an unknown
 * key, or before dns_list_init.
 */
VEXO_API int dns_query_stop(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                            void *user);

/** As dns_query_stop, and the key's record is freed too. */
VEXO_API int dns_query_free(const char *name, dns_success_cb on_success, dns_failure_cb on_failure,
                            void *user);

/**
 * Opens a non-blocking UDP socket (never descriptor 0, which the loop cannot watch) and
 * sends one query for name to server with it. On success stores the socket in *fd_out,
 * which the caller then owns, and returns 0. Returns -1, leaving *fd_out alone, for a
 * NULL or empty name, a server of 0, a NULL fd_out, no socket, or a failed send (the
 * socket is then closed). Any thread.
 */
VEXO_API int dns_query_async(const char *name, uint32_t server, int *fd_out);

VEXO_END_DECLS

#endif
