// charset/ascii_block.h: runs of ASCII text converted a block at a time.
//
// Most text a camera shows is ASCII, and ASCII passes between the encodings unchanged but
// for its width. A run is taken a byte (or unit) at a time for its first block, where most
// runs in Chinese text end, then 16 bytes (or 8 units) at a time with the vector unit (SSE2
// on x86-64, NEON on ARMv7) while the blocks are ASCII, and the block that holds the run's
// end (anything else, NUL included) a byte at a time again; the converters take it from
// there one character at a time. The first block's bytes are taken inline, the blocks
// after it out of line (charset/ascii_block.cpp): short runs never pay for a call.
//
// A block is loaded whole before it is checked, so it may reach past the text's end (its
// NUL or its zero unit) when that end lies inside it. Such a load is made only when it
// stays within the page of the block's first byte, which belongs to the text: it can never
// fault, and nothing it read past the end is used. Across a page's end the run goes a byte
// at a time. These loads are exempt from the sanitizers, which cannot know that they stay
// within a page the text owns.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "charset/ucs2.h"

namespace vexo::charset::ascii {

constexpr size_t kBlock = 16;               // bytes in one vector register
constexpr size_t kBlockUnits = kBlock / 2;  // the units they hold

// True for 1 to 0x7F.
inline bool is_ascii(unsigned value) { return value - 1 < 0x7F; }

// The run's bytes after its first block, and its units after its first 8.
size_t widen_blocks(unsigned char *out, const unsigned char *in, size_t most);
size_t narrow_blocks(unsigned char *out, const unsigned char *in, size_t most);

// Widens the bytes at `in` that are 1 to 0x7F to units at `out`, at most `most` of them;
// returns how many it took.
inline size_t widen(unsigned char *out, const unsigned char *in, size_t most) {
  size_t taken = 0;
  // The first bytes one at a time: most runs in Chinese text end among them. Unrolled,
  // these loops would grow every converter by more than they save.
#pragma GCC unroll 1
  for (const size_t first = most < kBlock ? most : kBlock; taken < first; ++taken) {
    if (!is_ascii(in[taken])) return taken;
    store_unit(out + 2 * taken, in[taken]);
  }
  return taken == most ? taken : taken + widen_blocks(out + 2 * taken, in + taken, most - taken);
}

// Narrows the units at `in` that are 1 to 0x7F to bytes at `out`, at most `most` of them;
// returns how many it took.
inline size_t narrow(unsigned char *out, const unsigned char *in, size_t most) {
  size_t taken = 0;
#pragma GCC unroll 1
  for (const size_t first = most < kBlockUnits ? most : kBlockUnits; taken < first; ++taken) {
    const uint16_t unit = load_unit(in + 2 * taken);
    if (!is_ascii(unit)) return taken;
    out[taken] = static_cast<unsigned char>(unit);
  }
  return taken == most ? taken : taken + narrow_blocks(out + taken, in + 2 * taken, most - taken);
}

}  // namespace vexo::charset::ascii
