/*
 * dns_responder.c: the demo's own DNS server, one thread on one UDP socket.
 *
 * An answer is the query's header and question sent back with the response bits set,
 * plus at most one A record that points at the question's name (offset 12). Datagrams
 * that are no single-question query, or whose question runs past the datagram, get no
 * answer at all. The thread waits in poll on the socket and on a pipe, and leaves when
 * the pipe becomes readable.
 */
#define _DEFAULT_SOURCE
#include "dns_responder.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum {
  HEADER_BYTES = 12,
  FLAG_RESPONSE = 0x8000,
  FLAG_AUTHORITATIVE = 0x0400,
  FLAG_RECURSION_DESIRED = 0x0100,
  FLAG_RECURSION_AVAILABLE = 0x0080,
  RCODE_NO_SUCH_NAME = 3,
  TYPE_A = 1,
  CLASS_IN = 1,
  TTL_SECONDS = 60,
  ANSWER_BYTES = 16,
  DATAGRAM_MAX = 512
};

static unsigned get16(const uint8_t *at) { return (unsigned)at[0] << 8 | at[1]; }

static void put16(uint8_t *at, unsigned value) {
  at[0] = (uint8_t)(value >> 8);
  at[1] = (uint8_t)value;
}

/*
 * Reads the question's name into text (dotted, without a final dot) and returns the
 * offset just past the name, or 0 if the name is malformed or runs past the datagram.
 */
static size_t read_name(const uint8_t *query, size_t length, char *text, size_t size) {
  size_t at = HEADER_BYTES, used = 0;
  for (;;) {
    if (at >= length) return 0;
    unsigned label = query[at++];
    if (label == 0) break;
    if (label > 63 || at + label > length || used + label + 2 > size) return 0;
    if (used > 0) text[used++] = '.';
    memcpy(text + used, query + at, label);
    used += label;
    at += label;
  }
  text[used] = '\0';
  return at;
}

/* Builds the answer to query in reply; returns its length, or 0 for no answer. */
static size_t build_answer(struct dns_responder *responder, const uint8_t *query, size_t length,
                           uint8_t *reply) {
  char name[256];
  if (length < HEADER_BYTES || (get16(query + 2) & FLAG_RESPONSE) || get16(query + 4) != 1)
    return 0;
  size_t end = read_name(query, length, name, sizeof name);
  if (end == 0 || end + 4 > length) return 0;
  unsigned type = get16(query + end), class_ = get16(query + end + 2);
  end += 4;

  int known = strcasecmp(name, responder->name) == 0;
  int answer = known && type == TYPE_A && class_ == CLASS_IN;
  memcpy(reply, query, end);
  put16(reply + 2, FLAG_RESPONSE | FLAG_AUTHORITATIVE | FLAG_RECURSION_AVAILABLE |
                       (get16(query + 2) & FLAG_RECURSION_DESIRED) |
                       (known ? 0 : RCODE_NO_SUCH_NAME));
  put16(reply + 6, answer ? 1 : 0); /* answers */
  put16(reply + 8, 0);              /* authority records */
  put16(reply + 10, 0);             /* additional records */
  if (!answer) {
    responder->other++;
    return end;
  }
  uint8_t *record = reply + end;
  put16(record, 0xC000 | HEADER_BYTES); /* the name: a pointer to the question's */
  put16(record + 2, TYPE_A);
  put16(record + 4, CLASS_IN);
  put16(record + 6, 0);
  put16(record + 8, TTL_SECONDS);
  put16(record + 10, 4);
  memcpy(record + 12, &responder->address, 4);
  responder->answered++;
  return end + ANSWER_BYTES;
}

static void *serve(void *arg) {
  struct dns_responder *responder = arg;
  struct pollfd watched[2] = {{responder->fd, POLLIN, 0}, {responder->stop[0], POLLIN, 0}};
  uint8_t query[DATAGRAM_MAX], reply[DATAGRAM_MAX + ANSWER_BYTES];
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents) break;
    if (!(watched[0].revents & POLLIN)) continue;
    struct sockaddr_in from;
    socklen_t from_length = sizeof from;
    ssize_t length =
        recvfrom(responder->fd, query, sizeof query, 0, (struct sockaddr *)&from, &from_length);
    if (length <= 0) continue;
    size_t reply_length = build_answer(responder, query, (size_t)length, reply);
    if (reply_length > 0)
      sendto(responder->fd, reply, reply_length, 0, (struct sockaddr *)&from, from_length);
  }
  return NULL;
}

int dns_responder_start(struct dns_responder *responder, const char *address, const char *name,
                        uint32_t answer) {
  struct sockaddr_in at;
  memset(responder, 0, sizeof *responder);
  memset(&at, 0, sizeof at);
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  if (inet_pton(AF_INET, address, &at.sin_addr) != 1) return EINVAL;
  strncpy(responder->name, name, sizeof responder->name - 1);
  responder->address = answer;

  responder->fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (responder->fd < 0) return errno;
  if (bind(responder->fd, (struct sockaddr *)&at, sizeof at) != 0 || pipe(responder->stop) != 0) {
    int error = errno;
    close(responder->fd);
    return error;
  }
  int error = pthread_create(&responder->thread, NULL, serve, responder);
  if (error != 0) {
    close(responder->fd);
    close(responder->stop[0]);
    close(responder->stop[1]);
  }
  return error;
}

void dns_responder_stop(struct dns_responder *responder) {
  char wake = 0;
  while (write(responder->stop[1], &wake, 1) < 0 && errno == EINTR) {
  }
  pthread_join(responder->thread, NULL);
  close(responder->stop[0]);
  close(responder->stop[1]);
  close(responder->fd);
}
