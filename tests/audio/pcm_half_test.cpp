// Rate halving: pair averages, truncation towards zero, odd lengths, in place.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vexo/audio.h>

namespace {

struct HalfCase {
  std::vector<int16_t> in;
  int length;  // bytes given, may cut into the last sample
  int result;
  std::vector<int16_t> out;  // the samples at the front of the buffer afterwards
};

const HalfCase kHalfCases[] = {
    {{10, 20, -3, 2}, 8, 4, {15, 0}},                         // (-3 + 2) / 2 truncates to 0
    {{-3, 0}, 4, 2, {-1}},                                    // towards zero: -1, not -2
    {{32767, 32767, -32768, -32768}, 8, 4, {32767, -32768}},  // the sum needs 17 bits
    {{-32768, 32767}, 4, 2, {0}},                             // -1 / 2 is 0
    {{100, 200, 7}, 6, 4, {150, 7}},                          // a lone last sample stays as it is
    {{100, 200, 7}, 5, 2, {150, 200, 7}},                     // a stray byte is no sample
    {{9}, 3, 2, {9}},                                         // one whole sample and a stray byte
};

TEST(PcmHalve, AveragesEachPairInPlace) {
  for (const auto &c : kHalfCases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<int16_t> buffer = c.in;
    buffer.push_back(0x5555);  // never touched
    EXPECT_EQ(audio_pcm_half_downsample(buffer.data(), c.length), c.result);
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(buffer[i], c.out[i]) << "sample " << i;
    EXPECT_EQ(buffer.back(), 0x5555);
  }
}

TEST(PcmHalve, WorksAtAnOddAddress) {
  unsigned char bytes[9] = {0xAA};
  const int16_t samples[4] = {1000, -3000, 5, 7};
  memcpy(bytes + 1, samples, sizeof samples);
  EXPECT_EQ(audio_pcm_half_downsample(bytes + 1, 8), 4);
  int16_t out[2];
  memcpy(out, bytes + 1, sizeof out);
  EXPECT_EQ(out[0], -1000);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(bytes[0], 0xAA);
}

TEST(PcmHalve, RefusesBadArgumentsAndLeavesShortBuffersAlone) {
  unsigned char byte = 0x7F;
  EXPECT_EQ(audio_pcm_half_downsample(nullptr, 4), -1);
  EXPECT_EQ(audio_pcm_half_downsample(&byte, 0), -1);
  EXPECT_EQ(audio_pcm_half_downsample(&byte, -2), -1);
  EXPECT_EQ(audio_pcm_half_downsample(&byte, 1), 0);
  EXPECT_EQ(byte, 0x7F);
}

}  // namespace
