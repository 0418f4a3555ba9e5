// CRC-16/ARC: the check value, a bit-at-a-time model, joined buffers, refused arguments.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <vexo/bytes.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The polynomial applied one bit at a time, without tables.
uint16_t model_crc(const unsigned char *data, size_t length) {
  unsigned crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // 0xA001 is the polynomial 0x8005 with its bits reversed, to suit shifting right, lowest bit
    // first. A single byte 0x01 goes through 0xA001, 0xF001, 0xD801 and so on to 0xC0C1 after
    // eight steps.
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto &byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Crc16, CheckValue) {
  EXPECT_EQ(crc16("123456789", 9), 0xBB3D);
  EXPECT_EQ(crc16_second("1234", 4, "56789", 5), 0xBB3D);
}

TEST(Crc16, AgreesWithTheBitModelAtEveryLengthAndAlignment) {
  const Bytes data = random_bytes(5000, 1);
  // Eight successive offsets meet every position relative to an 8-byte boundary, wherever the
  // vector's storage starts.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (int length = 1; length <= 70; ++length) {
      ASSERT_EQ(crc16(data.data() + offset, length), model_crc(data.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
  // 3 + 4997 ends exactly at the last of the 5000 bytes.
  EXPECT_EQ(crc16(data.data() + 3, 4997), model_crc(data.data() + 3, 4997));
}

TEST(Crc16, SecondContinuesOverTheJoinedBuffers) {
  const Bytes data = random_bytes(300, 2);
  std::mt19937 random(9);
  for (int round = 0; round < 200; ++round) {
    // split is 1 to 298 and total is split + 1 to 299, so neither part is ever empty; crc16_second
    // would answer 0 for an empty part and the comparison would fail.
    const int split = 1 + static_cast<int>(random() % 298);
    const int total = split + 1 + static_cast<int>(random() % (299 - split));
    ASSERT_EQ(crc16_second(data.data(), split, data.data() + split, total - split),
              crc16(data.data(), total))
        << split << " + " << total - split;
  }
}

// 0 is also the true CRC of all-zero input, so the refusals show only because the bytes in a have
// a CRC other than 0.
TEST(Crc16, RefusesNullAndEmptyBuffers) {
  const unsigned char a[4] = {1, 2, 3, 4};
  EXPECT_EQ(crc16(nullptr, 4), 0);
  EXPECT_EQ(crc16(a, 0), 0);
  EXPECT_EQ(crc16(a, -1), 0);
  EXPECT_EQ(crc16_second(a, 4, a, 0), 0);  // not the CRC of the first buffer
  EXPECT_EQ(crc16_second(a, 0, a, 4), 0);
  EXPECT_EQ(crc16_second(a, 4, nullptr, 4), 0);
  EXPECT_EQ(crc16_second(nullptr, 4, a, 4), 0);
  EXPECT_EQ(crc16_second(a, -4, a, 4), 0);
}

}  // namespace
