// The hex dump, byte for byte: aligned, unaligned, empty, crossing and over-long ranges.

#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexo/bytes.h>

#include "util/stdout_capture.h"

namespace vexo::test {
namespace {

const std::string kWarning = "\r\nWarning:max segment is 16K, show only first 4K.\r\n";

// Eight digits is a minimum width, not a limit: 0x1F0 becomes 000001F0, while a longer address
// keeps all its digits.
std::string address(uintptr_t at) {
  char text[32];
  snprintf(text, sizeof text, "%08" PRIXPTR, at);
  return text;
}

// n byte positions outside the range.
std::string blanks(int n) { return std::string(3 * n, ' '); }

// Each line keeps its '\n', so comparisons cover the line end too. An unterminated tail is not
// returned but fails the expectation, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text.substr(from, end - from + 1));
  }
  EXPECT_EQ(from, text.size()) << "text after the last line end";
  return lines;
}

struct Dump {
  std::string text;
  int result;
};

// The capture has to exist before mem_dump prints, and its text is read only after the call has
// returned.
Dump dump(const void *start, unsigned int length) {
  StdoutCapture capture;
  const int result = mem_dump(reinterpret_cast<uintptr_t>(start), length);
  return {capture.text(), result};
}

class HexDump : public testing::Test {
 protected:
  void SetUp() override {
    // These bytes sit on both sides of the printable limits. The golden text wants dots for 0x00,
    // 0x1F, 0x80 and 0xFF, but 0x20, 0x7E and also 0x7F as themselves.
    const unsigned char first[16] = {'v',  'e',  'x',  'o', 0x00, 0x1F, 0x20, 0x7E,
                                     0x7F, 0x80, 0xFF, 'A', 'B',  'C',  'D',  'E'};
    memcpy(data_, first, sizeof first);
    memcpy(data_ + 16, "0123456789abcdef", 16);
  }
  std::string line(int block) const {
    return address(reinterpret_cast<uintptr_t>(data_ + 16 * block));
  }

  // The alignment makes data_ and data_ + 16 the starts of dump lines. Without it line() would
  // give addresses that the dump does not print, and the blanks in the golden text would be wrong.
  alignas(16) unsigned char data_[32];
};

TEST_F(HexDump, MatchesTheGoldenText) {
  // Blanks stand for positions outside the range. Offset 10 with length 20 covers bytes 10 to 29:
  // the first line has ten blank positions and six bytes, the second fourteen bytes and two
  // blanks. The text column has one more space between its halves, hence 11 spaces before
  // ".ABCDE".
  const struct {
    const char *name;
    int offset;
    unsigned int length;
    std::string text;  // after the first line's address
  } cases[] = {
      {"aligned", 0, 16,
       ":  76 65 78 6F 00 1F 20 7E - 7F 80 FF 41 42 43 44 45 \t  vexo.. ~ \x7F..ABCDE\n"},
      {"five bytes from an address ending in 3", 3, 5,
       ":  " + blanks(3) + "6F 00 1F 20 7E - " + blanks(8) + "\t     o.. ~" + std::string(9, ' ') +
           "\n"},
      {"empty", 3, 0, ":  " + blanks(8) + "- " + blanks(8) + "\t  " + std::string(17, ' ') + "\n"},
      {"crossing a block boundary", 10, 20,
       ":  " + blanks(8) + "- " + blanks(2) + "FF 41 42 43 44 45 \t  " + std::string(11, ' ') +
           ".ABCDE\n" + line(1) + ":  30 31 32 33 34 35 36 37 - 38 39 61 62 63 64 " + blanks(2) +
           "\t  01234567 89abcd  \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Dump got = dump(data_ + c.offset, c.length);
    EXPECT_EQ(got.text, line(0) + c.text);
    EXPECT_EQ(got.result, 21);  // "\t  ", the 17-character column and the line end
  }
}

// Bytes 0, 1, 2, ... from a 16-byte boundary, on the heap (above 4 GiB on 64-bit hosts).
struct Pattern {
  // The 15 spare bytes pay for the skip to the boundary: an address ending in 8 skips 8 bytes, and
  // the outer % 16 turns a skip of 16 into 0 when the storage is already aligned.
  explicit Pattern(size_t size) : storage(size + 15) {
    const auto at = reinterpret_cast<uintptr_t>(storage.data());
    start = storage.data() + ((16 - at % 16) % 16);
    for (size_t i = 0; i < size; ++i) start[i] = static_cast<unsigned char>(i);
  }
  std::vector<unsigned char> storage;
  // Points into storage, so a copied Pattern would still refer to the original's bytes.
  unsigned char *start;
};

TEST(HexDumpLong, OverSixteenKiBShowsTheFirstFourKiB) {
  Pattern pattern(16400);
  const unsigned char *start = pattern.start;
  // One byte over 16 KiB is enough to bring the warning and the cut to 4096 bytes, which make 256
  // lines of 16.
  const Dump got = dump(start, 16385);
  ASSERT_EQ(got.text.substr(0, kWarning.size()), kWarning);
  const std::vector<std::string> lines = lines_of(got.text.substr(kWarning.size()));
  ASSERT_EQ(lines.size(), 256u);
  EXPECT_EQ(lines[4],
            address(reinterpret_cast<uintptr_t>(start + 64)) +
                ":  40 41 42 43 44 45 46 47 - 48 49 4A 4B 4C 4D 4E 4F \t  @ABCDEFG HIJKLMNO\n");
  // Values repeat every 256 bytes, and 4080 is 15 * 256 + 240, so the last line starts at F0.
  EXPECT_EQ(lines[255],
            address(reinterpret_cast<uintptr_t>(start + 4080)) +
                ":  F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF \t  ........ ........\n");
  // The address column holds the whole address, also above 32 bits.
  EXPECT_EQ(strtoull(lines[0].c_str(), nullptr, 16), reinterpret_cast<uintptr_t>(start));
  EXPECT_EQ(got.result, 21);
}

TEST(HexDumpLong, SixteenKiBIsDumpedWhole) {
  Pattern pattern(16384);
  const unsigned char *start = pattern.start;
  const Dump got = dump(start, 16384);
  // The whole text is split, so a warning here would add two lines to the 1024 that 16384 / 16
  // gives.
  const std::vector<std::string> lines = lines_of(got.text);
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines.back(),
            address(reinterpret_cast<uintptr_t>(start + 16368)) +
                ":  F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF \t  ........ ........\n");
}

}  // namespace
}  // namespace vexo::test
