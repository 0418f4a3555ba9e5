// bench/byte_references.h: the textbook versions the byte utilities are measured against.
#pragma once

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include <array>

namespace vexo::bench {

// The classic CRC-16/ARC table: one look-up per byte.
inline const std::array<uint16_t, 256> &byte_table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      unsigned crc = v;
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
      t[v] = static_cast<uint16_t>(crc);
    }
    return t;
  }();
  return table;
}

inline uint16_t crc16_byte_table(const unsigned char *data, size_t length) {
  const auto &table = byte_table();
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The textbook Internet checksum: 16 bits at a time into a 32-bit sum.
inline uint16_t checksum_16bit(const unsigned char *data, size_t length) {
  uint32_t sum = 0;
  for (; length > 1; length -= 2, data += 2) {
    uint16_t word;
    memcpy(&word, data, 2);
    sum += word;
  }
  if (length == 1) {
    const unsigned char last[2] = {data[0], 0};
    uint16_t word;
    memcpy(&word, last, 2);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The limit of any routine that reads every byte once: a sum of 64-bit words, four 16-byte
// vectors at a time, that reads and adds and does nothing else.
inline uint64_t vector_sum(const unsigned char *data, size_t length) {
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  size_t at = 0;
  for (; length - at >= 64; at += 64) {
    a = _mm_add_epi64(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at)));
    b = _mm_add_epi64(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 16)));
    c = _mm_add_epi64(c, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 32)));
    d = _mm_add_epi64(d, _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 48)));
  }
  const __m128i sum = _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d));
  uint64_t lanes[2];
  memcpy(lanes, &sum, sizeof lanes);
  uint64_t total = lanes[0] + lanes[1];
  for (; at < length; ++at) total += data[at];
  return total;
}

}  // namespace vexo::bench
