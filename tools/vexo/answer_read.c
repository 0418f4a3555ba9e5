/*
 * tools/vexo/answer_read.c: the IPv4 addresses of a DNS answer, read only from the bytes
 * that arrived.
 *
 * The walk goes name by name and record by record and checks each length against the end
 * of the datagram before it reads what the length covers: a record cut short is never
 * read as zeros or as the bytes of an earlier datagram, and an address record is one only
 * if its data is exactly the 4 bytes of an address.
 */
#include "tools/vexo/answer_read.h"

#include <string.h>

#define HEADER_SIZE 12
#define FIXED_FIELDS 10 /* type, class, TTL, data length */
#define TYPE_A 1
#define CLASS_IN 1

static unsigned int read16(const unsigned char *at) { return (unsigned int)at[0] << 8 | at[1]; }

/* Moves *at past the name that starts there: labels up to the root label, or up to a
 * pointer. 0 if the name runs past the end or holds a label type that does not exist. */
static int skip_name(const unsigned char *packet, size_t length, size_t *at) {
  while (*at < length) {
    const unsigned char byte = packet[*at];

    if (byte == 0) {
      *at += 1;
      return 1;
    }
    if ((byte & 0xC0) == 0xC0) {
      *at += 2;
      return *at <= length;
    }
    if ((byte & 0xC0) != 0) return 0;
    *at += 1 + (size_t)byte;
  }
  return 0;
}

enum answer_reading answer_read(const unsigned char *packet, size_t length,
                                uint32_t out[ANSWER_MAX_ADDRESSES], int *count, int *bad_length) {
  size_t at = HEADER_SIZE;
  unsigned int questions, records;

  *count = 0;
  if (length < HEADER_SIZE) return ANSWER_CUT_SHORT;
  questions = read16(packet + 4);
  records = read16(packet + 6);
  for (unsigned int i = 0; i < questions; ++i) {
    if (!skip_name(packet, length, &at) || length - at < 4) return ANSWER_CUT_SHORT;
    at += 4; /* type and class */
  }
  for (unsigned int i = 0; i < records; ++i) {
    unsigned int data_length;

    if (!skip_name(packet, length, &at) || length - at < FIXED_FIELDS) return ANSWER_CUT_SHORT;
    data_length = read16(packet + at + 8);
    if (length - at - FIXED_FIELDS < data_length) return ANSWER_CUT_SHORT;
    if (read16(packet + at) == TYPE_A && read16(packet + at + 2) == CLASS_IN) {
      if (data_length != 4) {
        *bad_length = (int)data_length;
        return ANSWER_ADDRESS_LENGTH;
      }
      if (*count < ANSWER_MAX_ADDRESSES) memcpy(&out[(*count)++], packet + at + FIXED_FIELDS, 4);
    }
    at += FIXED_FIELDS + data_length;
  }
  return ANSWER_READ;
}
