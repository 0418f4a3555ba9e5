// util/hex_dump.cpp: mem_dump, the diagnostic hex dump.
//
// A position is inside the range when its offset from the first line's start lies in
// [lead, lead + length); working in offsets, no end address is computed, so none can wrap.
// Standard output is locked for the whole dump, so concurrent dumps never interleave.

#include <inttypes.h>
#include <stdio.h>

#include <vexo/bytes.h>

namespace vexo::util {
namespace {

constexpr unsigned int kMaxWhole = 16384;  // longer ranges are cut to kShownWhenCut
constexpr unsigned int kShownWhenCut = 4096;
constexpr size_t kLine = 16;

// Prints the line whose first position is at offset `from`; returns the count of its
// character column text.
int print_line(uintptr_t first, size_t from, size_t lead, size_t end) {
  char hex[kLine * 3 + 2 + 1];
  char column[kLine + 1 + 1];
  char *h = hex;
  char *c = column;
  for (size_t position = 0; position < kLine; ++position) {
    const size_t offset = from + position;
    if (offset >= lead && offset < end) {
      const unsigned char byte = *reinterpret_cast<const unsigned char *>(first + offset);
      h += snprintf(h, 4, "%02X ", byte);
      *c++ = byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
    } else {
      h += snprintf(h, 4, "   ");
      *c++ = ' ';
    }
    if (position == 7) {
      *h++ = '-';
      *h++ = ' ';
      *c++ = ' ';
    }
  }
  *h = '\0';
  *c = '\0';
  printf("%08" PRIXPTR ":  %s", static_cast<uintptr_t>(first + from), hex);
  return printf("\t  %s\n", column);
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int mem_dump(uintptr_t start, unsigned int length) {
  flockfile(stdout);
  if (length > vexo::util::kMaxWhole) {
    printf("\r\nWarning:max segment is 16K, show only first 4K.\r\n");
    length = vexo::util::kShownWhenCut;
  }
  const uintptr_t first = start & ~static_cast<uintptr_t>(vexo::util::kLine - 1);
  const size_t lead = start - first;
  const size_t end = lead + length;
  int printed = 0;
  // An empty range still prints its first line.
  size_t from = 0;
  do {
    printed = vexo::util::print_line(first, from, lead, end);
    from += vexo::util::kLine;
  } while (from < end);
  funlockfile(stdout);
  return printed;
}
