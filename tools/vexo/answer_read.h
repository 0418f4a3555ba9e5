/*
 * tools/vexo/answer_read.h: the IPv4 addresses of a DNS answer, read only from the bytes
 * that arrived.
 */
#ifndef VEXO_ANSWER_READ_H
#define VEXO_ANSWER_READ_H

#include <stddef.h>
#include <stdint.h>

#include <vexo/dns.h>

/* Every address record takes at least 16 bytes (a 2-byte name pointer, 10 bytes of fixed
 * fields, 4 of address), so a datagram the resolver reads holds at most this many. */
#define ANSWER_MAX_ADDRESSES (DNS_PACKET_MAX / 16)

enum answer_reading {
  ANSWER_READ,           /* every record lies inside the datagram */
  ANSWER_CUT_SHORT,      /* a name or record runs past its end */
  ANSWER_ADDRESS_LENGTH, /* an A record (class IN) whose data is not 4 bytes */
};

/*
 * Walks the questions and answer records of the length bytes at packet (a response,
 * header included) and stores the address of every A record of class IN in out, in
 * record order, up to ANSWER_MAX_ADDRESSES, with their number in *count. Other records
 * are passed over by their length. For ANSWER_ADDRESS_LENGTH, *bad_length is that
 * record's data length.
 */
enum answer_reading answer_read(const unsigned char *packet, size_t length,
                                uint32_t out[ANSWER_MAX_ADDRESSES], int *count, int *bad_length);

#endif
