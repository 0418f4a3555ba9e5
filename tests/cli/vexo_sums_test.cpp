// vexo crc16 and vexo checksum on files larger than the tool's pieces give what one call of
// the library over the whole file gives: one line per file with its name, as cksum prints
// them, or the sum alone for standard input.

#include <stdio.h>

#include <gtest/gtest.h>

#include <random>

#include <vexo/bytes.h>

#include "cli/vexo_tool.h"

namespace vexo::test {
namespace {

std::string hex16(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char &byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

struct Sum {
  const char *command;
  uint16_t (*library)(const std::string &);
};

const Sum kSums[] = {
    {"crc16",
     [](const std::string &s) {
       return crc16(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int>(s.size()));
     }},
    {"checksum",
     [](const std::string &s) {
       return checksum(reinterpret_cast<const uint8_t *>(s.data()),
                       static_cast<unsigned>(s.size()));
     }},
};

TEST(Sums, WholeFilesOfEverySizeMatchOneLibraryCall) {
  ScratchDir dir;
  const std::string contents[] = {
      "",                                  // empty
      "\x5A",                              // one byte
      "123456789",                         // the check value's input
      random_bytes(65535, 1),              // a byte short of a piece
      random_bytes(65537, 2),              // a piece and a byte
      random_bytes(3 * 65536 + 4093, 3),   // several pieces, odd length
      std::string(5 * 65536 + 1, '\xFF'),  // all ones: every word carries
  };
  for (const Sum &sum : kSums) {
    SCOPED_TRACE(sum.command);
    std::vector<std::string> args = {sum.command};
    std::string expected;
    for (size_t i = 0; i < std::size(contents); ++i) {
      const std::string path = dir.file("data" + std::to_string(i), contents[i]);
      args.push_back(path);
      expected += hex16(sum.library(contents[i])) + " " + path + "\n";
      const ToolRun piped = vexo({sum.command}, contents[i]);
      EXPECT_EQ(piped.status, 0) << piped.err;
      EXPECT_EQ(piped.out, hex16(sum.library(contents[i])) + "\n");
    }
    const ToolRun run = vexo(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
}

// Like cksum: the files that can be read are summed, the others reported, and the status
// is 1.
TEST(Sums, UnreadableFilesAreReportedAndTheOthersSummed) {
  ScratchDir dir;
  const std::string good = dir.file("good", "123456789");
  for (const Sum &sum : kSums) {
    for (const std::string &path : {dir.path() + "/missing", dir.path()}) {
      SCOPED_TRACE(std::string(sum.command) + " " + path);
      const ToolRun run = vexo({sum.command, path, good});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, hex16(sum.library("123456789")) + " " + good + "\n");
      EXPECT_EQ(run.err.rfind(std::string("vexo ") + sum.command + ": " + path + ": ", 0), 0u)
          << run.err;
    }
  }
}

}  // namespace
}  // namespace vexo::test
