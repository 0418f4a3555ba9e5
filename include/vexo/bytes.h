/**
 * @file
 * vexo/bytes.h: hex dumps, the Internet checksum, CRC-16, MAC and hex text, cutting UTF-8
 * text, 64-bit byte order. None of these allocates or keeps state; any thread may call them.
 */
#ifndef VEXO_BYTES_H
#define VEXO_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * Prints a hex dump of [start, start + length) on standard output: lines of 16 byte
 * positions aligned to 16-byte boundaries, "%08X:  " address (every significant digit,
 * at least 8), "%02X " per byte or three blanks outside the range, "- " after the eighth
 * position, then "\t  " and a character column ('.' for bytes outside 0x20..0x7F).
 * A length above 16384 prints a warning and dumps the first 4096 bytes only; an empty
 * range prints one line of blanks. A whole dump is one block of output among threads.
 * @return the character count of the last text printed: the last line's character column
 *         with its "\t  " and line end.
 */
VEXO_API int mem_dump(uintptr_t start, unsigned int length);

/**
 * The Internet checksum: the one's complement of the one's-complement sum of the data as
 * 16-bit words in memory order (an odd last byte padded with a zero byte). Stored to
 * memory as it is, the result is the checksum field of an IPv4, ICMP or UDP header, and
 * a header with that field filled in sums to 0. A length of 0 gives 0xFFFF.
 */
VEXO_API uint16_t checksum(const void *data, unsigned int length);

/**
 * CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR) of the data;
 * "123456789" gives 0xBB3D.
 * @return the CRC, or 0 for a null pointer or a length <= 0.
 */
VEXO_API uint16_t crc16(const void *data, int length);

/**
 * CRC-16/ARC of data1 followed by data2: crc16 of the two buffers joined.
 * @return the CRC, or 0 if either pointer is null or either length is <= 0.
 */
VEXO_API uint16_t crc16_second(const void *data1, int length1, const void *data2, int length2);

/**
 * Reads a MAC address of twelve hex digits (either case), two adjacent digits per byte; a
 * single '-' may stand before any byte ("A0-B1-C2-D3-E4-F5", "A0B1C2D3E4F5"). Stops after
 * the sixth byte without looking further.
 * @return 0, or -1 for a null pointer or a character out of place (the bytes read by then
 *         stay in mac, the others are untouched).
 */
VEXO_API int mac_to_hex(const char *text, uint8_t *mac);

/**
 * Writes a MAC address as "%02X-%02X-%02X-%02X-%02X-%02X" (17 characters and a zero).
 * @return 0, or -1 for a null pointer or a size below 18 (nothing written then).
 */
VEXO_API int hex_to_mac(char *text, size_t size, const uint8_t *mac);

/**
 * Writes n bytes as 2n upper-case hex digits and a terminating zero.
 * @return 0, or -1 for a null pointer or an output smaller than 2n + 1 (nothing written).
 */
VEXO_API int bytes_to_hex_str(const uint8_t *bytes, size_t n, char *text, size_t size);

/**
 * Reads n bytes from the first 2n characters of text, high digit first, either case; the
 * characters after them are not read.
 * @return 0; -1 for a null pointer or a text shorter than 2n (nothing written), or for an
 *         invalid character, which ends the conversion: the output then holds the bytes
 *         read so far, the high half of the byte in progress, and zeros.
 */
VEXO_API int hex_str_to_bytes(uint8_t *bytes, const char *text, size_t n);

/**
 * Cuts a zero-terminated UTF-8 string to at most max bytes without splitting a character:
 * looks back from position max, over at most six positions, for the first byte of the
 * character there and ends the string before it (or at max when there is none, or when
 * that byte is 0xFE or 0xFF).
 * @return the new length (the old one when it is at most max), or 0 for a null pointer.
 */
VEXO_API size_t utf8_truncate(char *text, size_t max);

/** The value with its eight bytes in reverse order: host to network order on the target. */
VEXO_API uint64_t htonll(uint64_t value);

/** The value with its eight bytes in reverse order: network to host order on the target. */
VEXO_API uint64_t ntohll(uint64_t value);

VEXO_END_DECLS

#endif
