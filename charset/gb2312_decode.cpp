// charset/gb2312_decode.cpp: GB2312 text to UCS-2.
//
// Text comes in runs of ASCII and runs of two-byte characters, and each kind of run has
// its own tight loop, bounded before it starts by what both input and output hold. Most
// characters lie in the first run of columns of their row, so a table by lead byte holding
// that run is all the two-byte loop consults; the rest (a row's later runs, bytes that
// start no character, the NUL) take the general way through the column layout. A byte that
// starts no character is skipped alone, so the byte after it is read again as the start of
// a character.

#include <algorithm>
#include <array>

#include <vexo/charset.h>

#include "charset/ascii_block.h"
#include "charset/gb2312.h"
#include "charset/gb2312_layout.h"
#include "charset/ucs2.h"

namespace vexo::charset::gb2312 {
namespace {

// The first run of the row each byte leads; no columns for bytes that lead no row.
constexpr std::array<FirstRun, 256> kLeadRuns = [] {
  std::array<FirstRun, 256> runs{};
  for (int section = 0; section < kSections; ++section) {
    runs[kFirstRow + section] = kFirstRuns[section];
  }
  return runs;
}();

}  // namespace

int to_ucs2_string(unsigned char *out, int size, const unsigned char *in, int len) {
  if (out == nullptr || in == nullptr || len <= 0 || size <= 1) return 0;
  const int usable = std::min(size, kMaxOutput) / 2 * 2;
  const int most = (usable - 2) / 2;  // units that fit before the terminator
  const uint16_t *const table = gUCS2Table;
  int written = 0;
  for (int i = 0; i < len && written < most;) {
    const unsigned lead = in[i];
    if (lead - 1 < 0x7F) {
      // A run of ASCII, as long as both input and output allow.
      const int run = std::min(len - i, most - written);
      const int taken =
          static_cast<int>(ascii::widen(out + 2 * written, in + i, static_cast<size_t>(run)));
      i += taken;
      written += taken;
      continue;
    }
    if (lead == 0 || i + 1 == len) break;  // the NUL, or a lone last byte: no character
    // A run of characters that lie in the first run of their row.
    const int pairs = std::min((len - i) / 2, most - written);
    int taken = 0;
    for (; taken < pairs; ++taken) {
      const FirstRun row = kLeadRuns[in[i + 2 * taken]];
      const unsigned offset = in[i + 2 * taken + 1] - row.first_column;  // wraps below
      if (offset >= row.length) break;
      store_unit(out + 2 * (written + taken), table[row.first_index + int(offset)]);
    }
    i += 2 * taken;
    written += taken;
    if (taken > 0) continue;
    const int index = cell_index(lead, in[i + 1]);  // a later run of the row, or nothing
    if (index < 0) {
      i += 1;  // not a character: its second byte may start one
      continue;
    }
    store_unit(out + 2 * written++, table[index]);
    i += 2;
  }
  store_unit(out + 2 * written, 0);
  return 2 * written + 2;
}

}  // namespace vexo::charset::gb2312

extern "C" VEXO_API int charsetGB2312ToUCS2String(unsigned char *ucs2, int size, const char *gb2312,
                                                  int len) {
  return vexo::charset::gb2312::to_ucs2_string(
      ucs2, size, reinterpret_cast<const unsigned char *>(gb2312), len);
}
