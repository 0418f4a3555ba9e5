// Rate doubling: the filter's reference responses, block seams, wrapping, bad arguments.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <vexo/audio.h>

namespace {

using Samples = std::vector<int16_t>;
using State = std::array<int32_t, 8>;  // the record's eight positions, in order

// A reference written from the filter's definition in 64-bit arithmetic, cut to 32 bits
// after every operation as the target's registers do. It counts the operations whose
// exact result does not fit in 32 bits.
struct Reference {
  // Positions 0 to 3 belong to the odd branch and 4 to 7 to the even one, each as its last input
  // followed by the last outputs of its three sections. All start at zero, as the init call leaves
  // the real state.
  State state{};
  int wraps = 0;

  // Keeps the low 32 bits, so 2^31 comes back as -2^31 and counts as a wrap. Doing the sum in 64
  // bits first avoids signed overflow, which is undefined in C++.
  int32_t cut(int64_t v) {
    const auto r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    if (r != v) ++wraps;
    return r;
  }
  // The shift rounds down and the added 1 applies to every negative value, exact multiples
  // included: -1 and -16384 both give 0, and -16385 gives -1.
  static int32_t t(int32_t v) { return (v >> 14) + (v < 0); }
  static int16_t s(int32_t v) { return v >= 32768 ? 32767 : v < -32768 ? -32768 : v; }

  // Three chained sections, each computing its previous input plus c times the difference between
  // its new input and its previous output. One section's previous output is also the next one's
  // previous input, so four positions serve all three. Only the first section rounds with 8192;
  // the other two go through t().
  int16_t branch(int base, const int32_t (&c)[3], int32_t x) {
    int32_t &x0 = state[base], &p1 = state[base + 1], &p2 = state[base + 2], &p3 = state[base + 3];
    const int32_t n1 = cut(x0 + int64_t{c[0]} * (cut(cut(int64_t{x} - p1) + 8192) >> 14));
    const int32_t n2 = cut(p1 + int64_t{c[1]} * t(cut(int64_t{n1} - p2)));
    const int32_t n3 = cut(p2 + int64_t{c[2]} * t(cut(int64_t{n2} - p3)));
    // The names on the left are references into the state, so they may change only after all three
    // sums have used the old values.
    x0 = x, p1 = n1, p2 = n2, p3 = n3;
    return s(n3 >> 14);
  }

  Samples run(const Samples &in) {
    Samples out;
    for (int16_t sample : in) {
      // The added 1 carries through to the output: a constant 1000 settles at 1001, and silence at
      // 1. The largest sample gives 32768 * 2^14 = 2^29, which still fits.
      const int32_t x = (sample + 1) * 16384;
      const int16_t even = branch(4, {821, 6110, 12382}, x);
      const int16_t odd = branch(0, {3050, 9368, 15063}, x);
      out.push_back(even);
      out.push_back(odd);
    }
    return out;
  }
};

// Lets a whole record be compared at once. The array holds 32 bytes, so a larger record would be
// copied past its end.
State as_positions(const pcm_upsample_state &state) {
  State positions;
  memcpy(positions.data(), &state, sizeof state);
  return positions;
}

// Doubles one block in a buffer of twice its size.
Samples doubled(const Samples &in, pcm_upsample_state &state) {
  Samples buffer(2 * in.size());
  std::copy(in.begin(), in.end(), buffer.begin());
  // The call takes bytes, not samples: 20 samples are 40 bytes in and 80 bytes out, which fills
  // the buffer exactly.
  const int length = static_cast<int>(in.size() * 2);
  EXPECT_EQ(audio_pcm_double_upsample(buffer.data(), length, &state), 2 * length);
  return buffer;
}

class PcmDouble : public testing::Test {
 protected:
  void SetUp() override {
    // Filling the record with a nonzero pattern first means the zero state the tests start from
    // has to come from the init call.
    memset(&state_, 0x5A, sizeof state_);
    ASSERT_EQ(audio_pcm_double_upsample_init(&state_, sizeof state_), 0);
  }
  pcm_upsample_state state_;
};

TEST_F(PcmDouble, StepResponseFromTheZeroState) {
  const Samples out = doubled(Samples(100, 1000), state_);
  // The first value by hand: 821 * 1001 = 821821, shifted to 50; 50 * 6110 = 305500, shifted to
  // 18; 18 * 12382 = 222876, shifted to 13.
  const Samples start = {13, 97, 336, 737, 1131, 1265, 1086, 858, 865, 1054, 1129, 1000};
  EXPECT_EQ(Samples(out.begin(), out.begin() + 12), start);
  EXPECT_EQ(Samples(out.end() - 20, out.end()), Samples(20, 1001));
  // Both branches keep the last scaled input, (1000 + 1) * 2^14.
  EXPECT_EQ(state_.even_input, 1001 * 16384);
  EXPECT_EQ(state_.odd_input, 1001 * 16384);
}

TEST_F(PcmDouble, SilenceSettlesAtPlusOne) {
  const Samples out = doubled(Samples(20), state_);
  Samples expected(40, 1);
  // A scaled input of 16384 needs three input samples to get through the sections' truncation, so
  // the first two pairs are 0.
  std::fill_n(expected.begin(), 4, 0);
  EXPECT_EQ(out, expected);
}

TEST_F(PcmDouble, FullScaleSaturates) {
  const struct {
    int16_t level;
    int16_t settled;
  } cases[] = {{32767, 32767}, {-32768, -32767}};
  // Each level starts from a cleared state. The top one settles at 32768 before the clamp, hence
  // 32767; the bottom one settles at -32767 and needs no clamp.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_EQ(audio_pcm_double_upsample_init(&state_, sizeof state_), 0);
    const Samples out = doubled(Samples(200, c.level), state_);
    EXPECT_EQ(Samples(out.end() - 40, out.end()), Samples(40, c.settled));
  }
}

TEST_F(PcmDouble, WrapsLikeThirtyTwoBitRegisters) {
  // A full-scale tone at half the input rate, then ten samples whose signs match the odd
  // branch's impulse response backwards: its third section's input passes 2^31. Random
  // full-scale noise around it.
  std::mt19937 random(7);
  Samples in;
  const int16_t hi = 32767, lo = -32768;
  for (int burst = 0; burst < 8; ++burst) {
    for (int i = 0; i < 100; ++i) in.push_back(static_cast<int16_t>(random()));
    for (int i = 0; i < 120; ++i) in.push_back(i % 2 ? lo : hi);
    for (int16_t sample : {hi, lo, lo, hi, lo, hi, lo, lo, hi, hi}) in.push_back(sample);
  }
  Reference reference;
  const Samples expected = reference.run(in);
  // Without a wrap the comparison below would pass without testing wrapping at all.
  ASSERT_GT(reference.wraps, 0) << "the input no longer reaches the wrap";
  EXPECT_EQ(doubled(in, state_), expected);
  // Clamped samples can hide a difference that the state still shows.
  EXPECT_EQ(as_positions(state_), reference.state);
}

TEST_F(PcmDouble, BlocksOfAnySizeGiveTheOneBlockStream) {
  std::mt19937 random(11);
  Samples stream(5000);
  // The cast comes before the subtraction so that it is done in signed arithmetic, giving -10000
  // to 10000.
  for (auto &sample : stream) sample = static_cast<int16_t>(random() % 20001) - 10000;
  pcm_upsample_state whole = {};
  const Samples expected = doubled(stream, whole);

  Samples joined;
  for (size_t at = 0; at < stream.size();) {
    // Sizes run from 1 to 97 and the last is cut to what remains, so no block is empty, which the
    // call would refuse.
    const size_t size = std::min<size_t>(1 + random() % 97, stream.size() - at);
    const Samples block = doubled(Samples(stream.begin() + at, stream.begin() + at + size), state_);
    joined.insert(joined.end(), block.begin(), block.end());
    at += size;
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(as_positions(state_), as_positions(whole));
}

TEST_F(PcmDouble, AStrayByteIsNoSample) {
  // Three bytes: one sample, then a byte that is not filtered and leaves the state alone.
  pcm_upsample_state one = {};
  const Samples expected = doubled({1234}, one);
  unsigned char buffer[7] = {};
  const int16_t sample = 1234;
  memcpy(buffer, &sample, 2);
  buffer[2] = 0xC3;
  buffer[6] = 0xEE;
  EXPECT_EQ(audio_pcm_double_upsample(buffer, 3, &state_), 6);
  int16_t out[2];
  memcpy(out, buffer, sizeof out);
  EXPECT_EQ(out[0], expected[0]);
  EXPECT_EQ(out[1], expected[1]);
  // The stray byte went in at index 2 and is expected at index 5, the last byte of the doubled
  // length.
  EXPECT_EQ(buffer[5], 0xC3);
  EXPECT_EQ(buffer[6], 0xEE);  // nothing past twice the length
  EXPECT_EQ(as_positions(state_), as_positions(one));

  unsigned char byte[2] = {0x42, 0xEE};
  const State before = as_positions(state_);
  EXPECT_EQ(audio_pcm_double_upsample(byte, 1, &state_), 2);
  EXPECT_EQ(as_positions(state_), before);
}

TEST_F(PcmDouble, WorksAtAnOddAddress) {
  const Samples in = {500, -700, 32767, -32768, 3};
  pcm_upsample_state aligned = {};
  const Samples expected = doubled(in, aligned);
  // One leading byte shifts the samples to an odd address; the other 20 hold the doubled output of
  // five samples.
  std::vector<unsigned char> bytes(1 + 4 * in.size());
  memcpy(bytes.data() + 1, in.data(), 2 * in.size());
  EXPECT_EQ(audio_pcm_double_upsample(bytes.data() + 1, 2 * in.size(), &state_), 4 * in.size());
  Samples out(2 * in.size());
  memcpy(out.data(), bytes.data() + 1, 4 * in.size());
  EXPECT_EQ(out, expected);
}

TEST_F(PcmDouble, RefusesBadArgumentsWithoutWriting) {
  unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const State before = as_positions(state_);
  const struct {
    void *pcm;
    int length;
    pcm_upsample_state *state;
  } cases[] = {
      {nullptr, 4, &state_},
      {buffer, 4, nullptr},
      {buffer, 0, &state_},
      {buffer, -4, &state_},
      {buffer, INT_MAX / 2 + 1, &state_},  // twice the length is no int
  };
  // The buffer has only 8 bytes, so the oversized length must be refused before any sample is
  // touched.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(audio_pcm_double_upsample(c.pcm, c.length, c.state), -1);
  }
  EXPECT_EQ(as_positions(state_), before);
  const unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(memcmp(buffer, untouched, sizeof buffer), 0);
}

TEST(PcmDoubleInit, ClearsTheGivenBytesOnly) {
  pcm_upsample_state state;
  memset(&state, 0x11, sizeof state);
  EXPECT_EQ(audio_pcm_double_upsample_init(nullptr, sizeof state), -1);
  EXPECT_EQ(audio_pcm_double_upsample_init(&state, 0), -1);
  EXPECT_EQ(audio_pcm_double_upsample_init(&state, -1), -1);
  EXPECT_EQ(state.odd_input, 0x11111111);
  // Sixteen bytes cover the first four positions, so the other four must keep their 0x11 fill.
  EXPECT_EQ(audio_pcm_double_upsample_init(&state, 16), 0);
  EXPECT_EQ(as_positions(state),
            (State{0, 0, 0, 0, 0x11111111, 0x11111111, 0x11111111, 0x11111111}));
}

}  // namespace
