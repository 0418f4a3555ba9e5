// util/checksum.cpp: the Internet checksum.
//
// The one's-complement sum of 16-bit words is the sum modulo 0xFFFF (with 0xFFFF standing
// for a non-zero multiple), and 2^16, 2^32 and 2^64 are all 1 modulo 0xFFFF: so the data
// may be added as machine words in host order, each carry out of a word counted and added
// back at the end like any other word, in either byte order. Whole blocks of 64 bytes go
// through the vector unit (SSE2, NEON) as 16-bit words summed into wider lanes; what is
// left goes as machine words, four sums side by side so that the additions overlap.

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define VEXO_CHECKSUM_NEON 1
#endif

#include <vexo/bytes.h>

namespace vexo::util {
namespace {

using Word = size_t;  // the machine's width: 32 bits on the target, 64 on x86-64

inline Word word_at(const unsigned char *at) {
  Word word;
  memcpy(&word, at, sizeof word);
  return word;
}

struct Sum {
  Word value = 0;
  Word carries = 0;
  void add(Word word) {
    value += word;
    carries += value < word;
  }
  // Below 2^34: four of them cannot overflow.
  uint64_t total() const {
    const uint64_t wide = value;
    return (wide & 0xFFFFFFFFu) + (wide >> 32) + carries;
  }
};

constexpr size_t kBlock = 64;  // bytes the vector loop takes at a time

#if defined(__SSE2__)
// The sum of the 16-bit words of whole blocks. pmaddwd adds pairs of signed words, so each
// word goes in less 0x8000 and the bias comes back at the end; a 32-bit lane takes one pair
// (-65536 to 65534) per block, so it is emptied into the total every 32768 blocks.
uint64_t sum_blocks(const unsigned char *bytes, size_t blocks) {
  constexpr size_t kBlocksPerLane = 32768;
  const __m128i bias = _mm_set1_epi16(INT16_MIN), ones = _mm_set1_epi16(1);
  int64_t total = 0;
  for (size_t left = blocks; left > 0;) {
    const size_t run = left < kBlocksPerLane ? left : kBlocksPerLane;
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (const unsigned char *at = bytes, *end = bytes + run * kBlock; at < end; at += kBlock) {
      const auto *vectors = reinterpret_cast<const __m128i *>(at);
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(vectors), bias), ones));
      b = _mm_add_epi32(b, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(vectors + 1), bias), ones));
      c = _mm_add_epi32(c, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(vectors + 2), bias), ones));
      d = _mm_add_epi32(d, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(vectors + 3), bias), ones));
    }
    const __m128i sums[] = {a, b, c, d};
    for (const __m128i &lanes : sums) {
      int32_t values[4];
      memcpy(values, &lanes, sizeof values);
      total += int64_t(values[0]) + values[1] + values[2] + values[3];
    }
    bytes += run * kBlock;
    left -= run;
  }
  return static_cast<uint64_t>(total + int64_t(blocks) * (kBlock / 2) * 0x8000);
}
#elif defined(VEXO_CHECKSUM_NEON)
// The sum of the 16-bit words of whole blocks: pairs of words go into 32-bit lanes, each
// of which takes two pairs (up to 0x3FFFC) per block, so it is emptied into the total every
// 16384 blocks.
uint64_t sum_blocks(const unsigned char *bytes, size_t blocks) {
  constexpr size_t kBlocksPerLane = 16384;
  uint64_t total = 0;
  for (size_t left = blocks; left > 0;) {
    const size_t run = left < kBlocksPerLane ? left : kBlocksPerLane;
    uint32x4_t a = vdupq_n_u32(0), b = a;
    for (const unsigned char *at = bytes, *end = bytes + run * kBlock; at < end; at += kBlock) {
      a = vpadalq_u16(a, vreinterpretq_u16_u8(vld1q_u8(at)));
      b = vpadalq_u16(b, vreinterpretq_u16_u8(vld1q_u8(at + 16)));
      a = vpadalq_u16(a, vreinterpretq_u16_u8(vld1q_u8(at + 32)));
      b = vpadalq_u16(b, vreinterpretq_u16_u8(vld1q_u8(at + 48)));
    }
    const uint64x2_t wide = vaddq_u64(vpaddlq_u32(a), vpaddlq_u32(b));
    total += vgetq_lane_u64(wide, 0) + vgetq_lane_u64(wide, 1);
    bytes += run * kBlock;
    left -= run;
  }
  return total;
}
#endif

uint16_t fold_complement(uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFFu);
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API uint16_t checksum(const void *data, unsigned int length) {
  using vexo::util::Word;
  using vexo::util::word_at;
  constexpr size_t kWord = sizeof(Word);
  const auto *bytes = static_cast<const unsigned char *>(data);
  vexo::util::Sum a, b, c, d;
  size_t at = 0;
  uint64_t blocks_sum = 0;
#if defined(__SSE2__) || defined(VEXO_CHECKSUM_NEON)
  // Whole blocks go to the vector unit, the rest as machine words.
  using vexo::util::kBlock;
  blocks_sum = vexo::util::sum_blocks(bytes, length / kBlock);
  at = length / kBlock * kBlock;
#endif
  for (; length - at >= 4 * kWord; at += 4 * kWord) {
    a.add(word_at(bytes + at));
    b.add(word_at(bytes + at + kWord));
    c.add(word_at(bytes + at + 2 * kWord));
    d.add(word_at(bytes + at + 3 * kWord));
  }
  for (; length - at >= kWord; at += kWord) a.add(word_at(bytes + at));
  if (at < length) {
    // The last bytes as if followed by zero bytes in memory.
    unsigned char tail[kWord] = {};
    memcpy(tail, bytes + at, length - at);
    b.add(word_at(tail));
  }
  return vexo::util::fold_complement(blocks_sum + a.total() + b.total() + c.total() + d.total());
}
