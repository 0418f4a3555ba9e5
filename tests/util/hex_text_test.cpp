// MAC and hex text: tables of good and bad texts, sizes at the limit, partial results.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vexo/bytes.h>

namespace {

using Mac = std::array<uint8_t, 6>;

// The text and its terminating zero in a heap block of exactly that size: under ASan, a
// read past the zero is caught.
std::vector<char> exact_copy(const char *text) {
  return std::vector<char>(text, text + strlen(text) + 1);
}

constexpr uint8_t kUntouched = 0xEE;

struct MacCase {
  const char *text;
  int result;
  Mac mac;  // kUntouched where the function must not write
};

constexpr MacCase kMacCases[] = {
    {"A0-B1-C2-D3-E4-F5", 0, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},
    {"a0b1c2d3e4f5", 0, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},
    {"-A0B1C2D3E4F5", 0, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},    // a leading dash
    {"A0-b1C2-d3E4-F5", 0, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},  // dashes before some bytes
    {"001122334455", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"00112233445566:junk", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},  // nothing read after six
    {"00:11:22:33:44:55", -1, {0x00, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
    {"A0--B1C2D3E4F5", -1, {0xA0, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
    {"A-0B1C2D3E4F5", -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
    {"A0B1C2D3E4F", -1, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, kUntouched}},  // one digit short
    {"A0B1C2D3E4", -1, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, kUntouched}},
    {"A0B1C2D3E4-", -1, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, kUntouched}},  // a dash and then the end
    {"A0 B1 C2 D3 E4 F5", -1, {0xA0, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
    {"G0B1C2D3E4F5", -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
    {"", -1, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
};

TEST(MacText, ReadsDashedAndBareForms) {
  for (const auto &c : kMacCases) {
    SCOPED_TRACE(c.text);
    const std::vector<char> text = exact_copy(c.text);
    Mac mac;
    mac.fill(kUntouched);
    EXPECT_EQ(mac_to_hex(text.data(), mac.data()), c.result);
    EXPECT_EQ(mac, c.mac);
  }
  Mac mac{};
  EXPECT_EQ(mac_to_hex(nullptr, mac.data()), -1);
  EXPECT_EQ(mac_to_hex("001122334455", nullptr), -1);
}

TEST(MacText, WritesUpperCaseDashedTextIntoEighteenBytes) {
  const Mac mac = {0x0A, 0xB1, 0xC2, 0xD3, 0xE4, 0xFF};
  char text[19];
  memset(text, 'x', sizeof text);
  EXPECT_EQ(hex_to_mac(text, 17, mac.data()), -1);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(hex_to_mac(text, 18, mac.data()), 0);
  EXPECT_STREQ(text, "0A-B1-C2-D3-E4-FF");
  EXPECT_EQ(text[18], 'x');
  EXPECT_EQ(hex_to_mac(nullptr, 18, mac.data()), -1);
  EXPECT_EQ(hex_to_mac(text, 18, nullptr), -1);
  Mac back;
  EXPECT_EQ(mac_to_hex(text, back.data()), 0);
  EXPECT_EQ(back, mac);
}

TEST(HexText, WritesTwoDigitsPerByteWhenTheyFit) {
  const uint8_t bytes[3] = {0x00, 0x9F, 0xFA};
  const struct {
    size_t n;
    size_t size;
    int result;
    const char *text;  // nullptr: nothing written
  } cases[] = {
      {3, 7, 0, "009FFA"},
      {3, 6, -1, nullptr},
      {0, 1, 0, ""},
      {0, 0, -1, nullptr},
      {1, 3, 0, "00"},
      {1, 2, -1, nullptr},
      {SIZE_MAX / 2 + 1, 7, -1, nullptr},  // 2n + 1 wraps around to 1
      {SIZE_MAX, 7, -1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " into " << c.size);
    char text[8];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(bytes_to_hex_str(bytes, c.n, text, c.size), c.result);
    if (c.text != nullptr) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text[0], 'x');
    }
  }
  char text[8];
  EXPECT_EQ(bytes_to_hex_str(nullptr, 1, text, sizeof text), -1);
  EXPECT_EQ(bytes_to_hex_str(bytes, 1, nullptr, sizeof text), -1);
}

TEST(HexText, ReadsPairsAndKeepsWhatWasReadBeforeABadDigit) {
  const struct {
    const char *text;
    size_t n;
    int result;
    std::array<uint8_t, 3> bytes;  // kUntouched: not written
  } cases[] = {
      {"0aFf7E", 3, 0, {0x0A, 0xFF, 0x7E}},
      {"0aFf7Ezz", 3, 0, {0x0A, 0xFF, 0x7E}},  // characters after 2n are ignored
      {"0aFf", 2, 0, {0x0A, 0xFF, kUntouched}},
      {"", 0, 0, {kUntouched, kUntouched, kUntouched}},
      {"0aFf7", 3, -1, {kUntouched, kUntouched, kUntouched}},  // shorter than 2n: no write
      {"12x456", 3, -1, {0x12, 0x00, 0x00}},                   // cleared, then read up to x
      {"123x56", 3, -1, {0x12, 0x30, 0x00}},                   // the high half stays
      {"-12345", 3, -1, {0x00, 0x00, 0x00}},
      {"12 345", 3, -1, {0x12, 0x00, 0x00}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<char> text = exact_copy(c.text);
    std::array<uint8_t, 3> bytes;
    bytes.fill(kUntouched);
    EXPECT_EQ(hex_str_to_bytes(bytes.data(), text.data(), c.n), c.result);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(HexText, ReadsNoFurtherThanTwoDigitsPerByte) {
  const char unterminated[4] = {'a', 'B', '1', '2'};  // no terminating zero
  uint8_t bytes[2];
  EXPECT_EQ(hex_str_to_bytes(bytes, unterminated, 2), 0);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(hex_str_to_bytes(bytes, "00", SIZE_MAX / 2 + 1), -1);  // 2n wraps around to 0
  EXPECT_EQ(hex_str_to_bytes(nullptr, "00", 1), -1);
  EXPECT_EQ(hex_str_to_bytes(bytes, nullptr, 1), -1);
}

}  // namespace
