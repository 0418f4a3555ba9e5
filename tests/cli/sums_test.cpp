// vexo crc16 and vexo checksum on files larger than the tool's pieces give what one call of
// the library over the whole file gives.

#include <stdio.h>

#include <gtest/gtest.h>

#include <random>

#include <vexo/bytes.h>

#include "cli/tool.h"

namespace vexo::test {
namespace {

// Each case is written to a file, run through both commands, and compared with the library called
// directly on the same bytes in memory. The failure test checks instead that nothing but a reason
// is printed.
std::string hex16(uint16_t value) {
  // Exactly enough: "0x", four digits, the newline and the NUL make 8.
  char text[8];
  snprintf(text, sizeof text, "0x%04X\n", value);
  return text;
}

std::string random_bytes(size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on each run; only the low eight bits of each draw are kept.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char &byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(Sums, WholeFilesOfEverySizeMatchOneLibraryCall) {
  ScratchDir dir;
  struct Case {
    const char *what;
    std::string content;
  };
  // The sizes lie on both sides of 65536, and the odd ones leave a single byte after the last full
  // 16-bit word.
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "\x5A"},
      {"nine digits", "123456789"},
      {"a byte short of a piece", random_bytes(65535, 1)},
      {"a piece and a byte", random_bytes(65537, 2)},
      {"several pieces, odd length", random_bytes(3 * 65536 + 4093, 3)},
      {"all ones: every word carries", std::string(5 * 65536 + 1, '\xFF')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("data", c.content);
    const auto *bytes = reinterpret_cast<const uint8_t *>(c.content.data());
    const ToolRun crc = vexo({"crc16", path});
    EXPECT_EQ(crc.status, 0) << crc.err;
    EXPECT_EQ(crc.out, hex16(crc16(bytes, static_cast<int>(c.content.size()))));
    const ToolRun sum = vexo({"checksum", path});
    EXPECT_EQ(sum.status, 0) << sum.err;
    EXPECT_EQ(sum.out, hex16(checksum(bytes, static_cast<unsigned>(c.content.size()))));
  }
}

TEST(Sums, UnreadableFilesFailWithTheReason) {
  ScratchDir dir;
  // A missing file fails when opened, while Linux lets a directory be opened for reading and
  // refuses the read.
  for (const std::string &path : {dir.path() + "/missing", dir.path()}) {
    for (const char *command : {"crc16", "checksum"}) {
      SCOPED_TRACE(std::string(command) + " " + path);
      const ToolRun run = vexo({command, path});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(std::string("vexo ") + command + ": " + path + ": ", 0), 0u)
          << run.err;
    }
  }
}

}  // namespace
}  // namespace vexo::test
