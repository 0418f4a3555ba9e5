// util/checksum.cpp: the Internet checksum.
//
// The one's-complement sum of 16-bit words is the sum modulo 0xFFFF (with 0xFFFF standing
// for a non-zero multiple), and 2^16, 2^32 and 2^64 are all 1 modulo 0xFFFF: so the data
// may be added as machine words in host order, each carry out of a word counted and added
// back at the end like any other word, in either byte order. Four such sums run side by
// side so that the additions overlap.

#include <stddef.h>
#include <string.h>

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
  return vexo::util::fold_complement(a.total() + b.total() + c.total() + d.total());
}
