// util/crc16.cpp: CRC-16/ARC, sixteen bytes at a time.
//
// Table k holds the effect of a byte followed by k zero bytes, so the effect of a 16-byte
// block is the XOR of sixteen independent look-ups ("slicing by sixteen"), and the chain
// from one block to the next is one look-up deep instead of sixteen. The register only
// meets the block's first two bytes. The tables are built at compile time from the byte
// table of the reflected polynomial 0xA001.

#include <array>
#include <cstddef>

#include <vexo/bytes.h>

namespace vexo::util {
namespace {

using Table = std::array<uint16_t, 256>;

constexpr size_t kSlices = 16;

constexpr std::array<Table, kSlices> make_tables() {
  std::array<Table, kSlices> tables{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001u : crc >> 1;
    tables[0][value] = static_cast<uint16_t>(crc);
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (unsigned value = 0; value < 256; ++value) {
      const uint16_t before = tables[k - 1][value];
      tables[k][value] = static_cast<uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
    }
  }
  return tables;
}

constexpr std::array<Table, kSlices> kTables = make_tables();
static_assert(kTables[0][1] == 0xC0C1 && kTables[0][255] == 0x4040);

// Four bytes as one little-endian word: a single load on the target.
inline uint32_t word_at(const unsigned char *at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The four look-ups of one word whose first byte is `slice` bytes from the block's end.
inline uint16_t word_effect(uint32_t word, size_t slice) {
  const auto &t = kTables;
  return t[slice][word & 0xFF] ^ t[slice - 1][(word >> 8) & 0xFF] ^
         t[slice - 2][(word >> 16) & 0xFF] ^ t[slice - 3][word >> 24];
}

uint16_t update(uint16_t crc, const unsigned char *bytes, size_t length) {
  for (; length >= kSlices; length -= kSlices, bytes += kSlices) {
    crc = word_effect(word_at(bytes) ^ crc, 15) ^ word_effect(word_at(bytes + 4), 11) ^
          word_effect(word_at(bytes + 8), 7) ^ word_effect(word_at(bytes + 12), 3);
  }
  for (; length > 0; --length, ++bytes) crc = kTables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API uint16_t crc16(const void *data, int length) {
  if (data == nullptr || length <= 0) return 0;
  return vexo::util::update(0, static_cast<const unsigned char *>(data),
                            static_cast<size_t>(length));
}

extern "C" VEXO_API uint16_t crc16_second(const void *data1, int length1, const void *data2,
                                          int length2) {
  if (data1 == nullptr || data2 == nullptr || length1 <= 0 || length2 <= 0) return 0;
  const uint16_t first = vexo::util::update(0, static_cast<const unsigned char *>(data1),
                                            static_cast<size_t>(length1));
  return vexo::util::update(first, static_cast<const unsigned char *>(data2),
                            static_cast<size_t>(length2));
}
