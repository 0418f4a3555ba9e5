// charset/ascii_block.cpp: the block loops behind charset/ascii_block.h.
//
// Whole blocks while they are ASCII and lie in one page, a byte (or unit) at a time across
// a page's end, and the block that holds the run's end a byte at a time again.

#include "charset/ascii_block.h"

#include <stdint.h>

#include "charset/ucs2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXO_ASCII_SSE2 1
#elif defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define VEXO_ASCII_NEON 1
#endif
// Without a vector unit, runs go a byte at a time all the way.
#if defined(VEXO_ASCII_SSE2) || defined(VEXO_ASCII_NEON)
#define VEXO_ASCII_BLOCKS 1
#endif

#define VEXO_LOADS_WITHIN_PAGE __attribute__((no_sanitize("address", "thread")))

namespace vexo::charset::ascii {
#if defined(VEXO_ASCII_BLOCKS)
namespace {

constexpr uintptr_t kPage = 4096;  // the smallest page on either target

// True when the block at `at` lies within one page.
bool within_page(const unsigned char *at) {
  return (reinterpret_cast<uintptr_t>(at) & (kPage - 1)) <= kPage - kBlock;
}

// One block of 16 bytes widened to 16 units at `out`, when every byte is ASCII.
VEXO_LOADS_WITHIN_PAGE bool widen_block(unsigned char *out, const unsigned char *in) {
#if defined(VEXO_ASCII_SSE2)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  // (byte - 1) | byte has its top bit set for NUL and for every byte above 0x7F.
  if (_mm_movemask_epi8(_mm_or_si128(_mm_add_epi8(block, _mm_set1_epi8(-1)), block)) != 0) {
    return false;
  }
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kBlock), _mm_unpackhi_epi8(block, zero));
  return true;
#elif defined(VEXO_ASCII_NEON)
  const uint8x16_t block = vld1q_u8(in);
  const uint64x2_t flags = vreinterpretq_u64_u8(vorrq_u8(vsubq_u8(block, vdupq_n_u8(1)), block));
  if (((vgetq_lane_u64(flags, 0) | vgetq_lane_u64(flags, 1)) & 0x8080808080808080u) != 0) {
    return false;
  }
  vst1q_u8(out, vreinterpretq_u8_u16(vmovl_u8(vget_low_u8(block))));
  vst1q_u8(out + kBlock, vreinterpretq_u8_u16(vmovl_u8(vget_high_u8(block))));
  return true;
#endif
}

// One block of 8 units narrowed to 8 bytes at `out`, when every unit is ASCII.
VEXO_LOADS_WITHIN_PAGE bool narrow_block(unsigned char *out, const unsigned char *in) {
#if defined(VEXO_ASCII_SSE2)
  // Saturation turns every unit above 0xFF into 0xFF and every one from 0x8000 into 0,
  // so the bytes are ASCII exactly when the units were.
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  const __m128i bytes = _mm_packus_epi16(block, block);
  if ((_mm_movemask_epi8(_mm_or_si128(_mm_add_epi8(bytes, _mm_set1_epi8(-1)), bytes)) & 0xFF) !=
      0) {
    return false;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
  return true;
#elif defined(VEXO_ASCII_NEON)
  const uint8x8_t bytes = vqmovn_u16(vreinterpretq_u16_u8(vld1q_u8(in)));
  const uint64x1_t flags = vreinterpret_u64_u8(vorr_u8(vsub_u8(bytes, vdup_n_u8(1)), bytes));
  if ((vget_lane_u64(flags, 0) & 0x8080808080808080u) != 0) return false;
  vst1_u8(out, bytes);
  return true;
#endif
}

}  // namespace
#endif

size_t widen_blocks(unsigned char *out, const unsigned char *in, size_t most) {
  size_t taken = 0;
  while (taken < most) {
#if defined(VEXO_ASCII_BLOCKS)
    if (most - taken >= kBlock && within_page(in + taken)) {
      if (widen_block(out + 2 * taken, in + taken)) {
        taken += kBlock;
        continue;
      }
      // The run ends inside this block.
      while (taken < most && is_ascii(in[taken])) {
        store_unit(out + 2 * taken, in[taken]);
        ++taken;
      }
      return taken;
    }
#endif
    if (!is_ascii(in[taken])) return taken;
    store_unit(out + 2 * taken, in[taken]);
    ++taken;
  }
  return taken;
}

size_t narrow_blocks(unsigned char *out, const unsigned char *in, size_t most) {
  size_t taken = 0;
  while (taken < most) {
#if defined(VEXO_ASCII_BLOCKS)
    if (most - taken >= kBlockUnits && within_page(in + 2 * taken)) {
      if (narrow_block(out + taken, in + 2 * taken)) {
        taken += kBlockUnits;
        continue;
      }
      for (uint16_t unit; taken < most && is_ascii(unit = load_unit(in + 2 * taken)); ++taken) {
        out[taken] = static_cast<unsigned char>(unit);
      }
      return taken;
    }
#endif
    const uint16_t unit = load_unit(in + 2 * taken);
    if (!is_ascii(unit)) return taken;
    out[taken] = static_cast<unsigned char>(unit);
    ++taken;
  }
  return taken;
}

}  // namespace vexo::charset::ascii
