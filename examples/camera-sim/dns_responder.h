/*
 * dns_responder.h: a tiny DNS server on a loopback address, for the demo's lookup: it
 * answers A queries for one name with one address and every other name with "no such
 * name".
 */
#ifndef DNS_RESPONDER_H
#define DNS_RESPONDER_H

#include <pthread.h>
#include <stdint.h>

/** A running responder; the fields belong to it. */
struct dns_responder {
  int fd;            /**< its UDP socket on port 53 */
  int stop[2];       /**< a pipe whose write end wakes the thread to stop */
  pthread_t thread;  /**< the thread that answers */
  char name[128];    /**< the one name it knows */
  uint32_t address;  /**< that name's address, network byte order */
  unsigned answered; /**< queries answered with the address (read after stopping) */
  unsigned other;    /**< other queries, answered "no such name" (read after stopping) */
};

/**
 * Binds UDP port 53 of address (dotted quad) and starts answering there.
 * Returns 0, or the errno value of what failed: EACCES or EPERM when binding port 53
 * needs privileges this process lacks.
 */
int dns_responder_start(struct dns_responder *responder, const char *address, const char *name,
                        uint32_t answer);

/** Stops the thread and closes the socket. */
void dns_responder_stop(struct dns_responder *responder);

#endif
