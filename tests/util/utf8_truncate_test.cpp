// Cutting UTF-8 text at a byte limit without splitting a character; 64-bit byte order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vexo/bytes.h>

namespace {

struct CutCase {
  const char *text;
  size_t max;
  size_t result;
};

constexpr CutCase kCutCases[] = {
    {"abc", 5, 3},  // shorter: unchanged
    {"abc", 3, 3},  // exactly the limit: unchanged
    {"abc", 2, 2},
    {"ab\xE4\xB8\xAD", 4, 2},  // a three-byte character straddles the limit
    {"ab\xE4\xB8\xAD", 3, 2},
    {"ab\xE4\xB8\xAD", 2, 2},              // the limit falls just before it
    {"ab\xE4\xB8\xADz", 5, 5},             // the limit falls just after it
    {"\xE4\xB8\xAD", 1, 0},                // down to position 0, never below
    {"x\xF0\x9F\x98\x80y", 4, 1},          // a four-byte character
    {"a\x80\x80\x80\x80\x80z", 5, 0},      // six positions looked at: the sixth is 'a'
    {"a\x80\x80\x80\x80\x80\x80z", 6, 6},  // no first byte within six: cut at the limit
    {"\xFE\x80\x80z", 2, 2},               // FE is no first byte: cut at the limit
    {"z\xFF\x80\x80z", 3, 3},
    {"", 0, 0},
    {"a", 0, 0},
};

TEST(Utf8Truncate, CutsBeforeTheCharacterAtTheLimit) {
  for (const auto &c : kCutCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::string text = c.text;
    const std::string original = text;
    EXPECT_EQ(utf8_truncate(text.data(), c.max), c.result);
    EXPECT_EQ(strlen(text.c_str()), c.result);
    EXPECT_EQ(text.substr(0, c.result), original.substr(0, c.result));  // nothing else changed
    if (c.result < original.size()) {
      EXPECT_EQ(text.substr(c.result + 1), original.substr(c.result + 1));
    }
  }
  EXPECT_EQ(utf8_truncate(nullptr, 3), 0u);
}

TEST(ByteOrder, ReversesTheEightBytes) {
  const uint64_t value = 0x0102030405060708ull;
  EXPECT_EQ(htonll(value), 0x0807060504030201ull);
  EXPECT_EQ(ntohll(0x0807060504030201ull), value);
  const uint64_t network = htonll(value);
  unsigned char bytes[8];
  memcpy(bytes, &network, sizeof bytes);
  const unsigned char big_endian[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // on this little-endian host
  EXPECT_EQ(memcmp(bytes, big_endian, 8), 0);
}

}  // namespace
