// Region geometry: range checks and the quarter and half turns of rectangles and points.

#include <array>
#include <climits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <vexo/region.h>

namespace vexo::test {
namespace {

// Runs the region functions over tables of cases and seeded random values, in a frame that goes
// from 0 to 10000 on both axes. Rectangles go through rotated, which turns a copy and hands it
// back, so calls can be nested to undo one another. Points are turned in place, in arrays that
// hold a marker beyond the points in use. Code 0 turns clockwise, 1 counter-clockwise and 2 by
// half, and the inverse flag swaps the first two. Refused calls must return -1, print an exact
// message and leave the values alone.
TEST(RegionRange, BoundsAreInclusiveAndMustBeInOrder) {
  struct Case {
    int32_t value, min, max;
    int in;
  };
  constexpr Case cases[] = {
      {5, 0, 10, 1},
      {0, 0, 10, 1},
      {10, 0, 10, 1},
      {-1, 0, 10, 0},
      {11, 0, 10, 0},
      {5, 5, 5, 1},
      {5, 10, 0, 0},  // reversed bounds
      {INT_MIN, INT_MIN, INT_MAX, 1},
      {INT_MAX, INT_MIN, INT_MAX, 1},
      {INT_MIN, INT_MIN + 1, INT_MAX, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(integer_in_range(c.value, c.min, c.max), c.in)
        << c.value << " in [" << c.min << ", " << c.max << "]";
  }
}

TEST(RegionQuadrangle, EveryCoordinateMustLieInTheFrame) {
  // Each coordinate sits on a bound of the frame, so this start also proves that 0 and 10000
  // themselves are accepted.
  std::array<int32_t, 8> corners = {0, 10000, 10000, 10000, 10000, 0, 0, 0};
  auto valid = [&] {
    return is_valid_quadrangle(corners[0], corners[1], corners[2], corners[3], corners[4],
                               corners[5], corners[6], corners[7]);
  };
  EXPECT_EQ(valid(), 1);
  for (size_t i = 0; i < corners.size(); ++i) {
    // -1 and 10001 miss the frame by one, and the two extremes would expose a check whose
    // arithmetic overflows.
    for (const int32_t outside : {-1, 10001, INT_MIN, INT_MAX}) {
      SCOPED_TRACE("coordinate " + std::to_string(i) + " = " + std::to_string(outside));
      const int32_t kept = corners[i];
      corners[i] = outside;
      EXPECT_EQ(valid(), 0);
      // Put the good value back, so that the next refusal can only come from the one coordinate
      // then changed.
      corners[i] = kept;
    }
  }
  // Only the range is checked: all four corners in one spot is still a "quadrangle".
  EXPECT_EQ(is_valid_quadrangle(5, 5, 5, 5, 5, 5, 5, 5), 1);
}

struct Rect {
  int32_t x, y, width, height;
  bool operator==(const Rect &) const = default;
};

// GoogleTest prints a Rect through this operator when a comparison fails, and PrintToString uses
// it for the trace of the random test.
std::ostream &operator<<(std::ostream &out, const Rect &r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

// The rectangle comes in by value, so the constants and the caller's copy stay as they were. The
// check is an EXPECT because a fatal ASSERT can't be used in a function that returns a value.
Rect rotated(int rotation, Rect r, int inverse) {
  EXPECT_EQ(rotate_xy_width_height(rotation, &r.x, &r.y, &r.width, &r.height, inverse), 0);
  return r;
}

struct RectCase {
  const char *what;
  int rotation, inverse;
  Rect in, out;
};

// With S = 10000, clockwise gives (S - y - height, x) and swaps the sides: 10000 - 2000 - 4000 =
// 4000 and 1000. Counter-clockwise gives (y, S - x - width), which is 2000 and 10000 - 1000 - 3000
// = 6000. The half turn takes both differences, 6000 and 4000, and keeps the sides.
constexpr Rect kSample = {1000, 2000, 3000, 4000};
constexpr Rect kClockwise = {4000, 1000, 4000, 3000};
constexpr Rect kCounterClockwise = {2000, 6000, 4000, 3000};
constexpr Rect kHalf = {6000, 4000, 3000, 4000};

// The flag counts as set for any non-zero value, which the -5 shows. In the wrapping rows, 10000 -
// INT_MIN comes out as INT_MIN + 10000, and 10000 - INT_MAX - INT_MAX is 10002 - 2^32, which wraps
// to 10002.
constexpr RectCase kRectCases[] = {
    {"0 turns clockwise", 0, 0, kSample, kClockwise},
    {"0 inverse turns counter-clockwise", 0, 1, kSample, kCounterClockwise},
    {"1 turns counter-clockwise", 1, 0, kSample, kCounterClockwise},
    {"1 inverse turns clockwise", 1, -5, kSample, kClockwise},
    {"2 is a half turn", 2, 0, kSample, kHalf},
    {"2 inverse is the same half turn", 2, 1, kSample, kHalf},
    {"3 changes nothing", 3, 0, kSample, kSample},
    {"-1 inverse changes nothing", -1, 1, kSample, kSample},
    {"the full frame, clockwise", 0, 0, {0, 0, 10000, 10000}, {0, 0, 10000, 10000}},
    {"the full frame, counter-clockwise", 1, 0, {0, 0, 10000, 10000}, {0, 0, 10000, 10000}},
    {"the full frame, half turn", 2, 0, {0, 0, 10000, 10000}, {0, 0, 10000, 10000}},
    // Far outside the frame the arithmetic wraps at 32 bits.
    {"wraps below", 0, 0, {0, INT_MIN, 0, 0}, {INT_MIN + 10000, 0, 0, 0}},
    {"wraps above", 2, 0, {INT_MAX, 0, INT_MAX, 0}, {10002, 10000, INT_MAX, 0}},
};

TEST(RegionRectangle, MapsByRotationCodeAndInverseFlag) {
  for (const RectCase &c : kRectCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rotated(c.rotation, c.in, c.inverse), c.out);
  }
}

TEST(RegionRectangle, InverseUndoesEachMapping) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> coordinate(0, 10000);
  for (int i = 0; i < 200; ++i) {
    // Position and size are drawn independently, so a rectangle may stick out of the frame and get
    // a negative corner when turned. The way back must still be exact.
    const Rect r = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    SCOPED_TRACE(testing::PrintToString(r));
    EXPECT_EQ(rotated(0, rotated(0, r, 0), 1), r);
    EXPECT_EQ(rotated(1, rotated(1, r, 0), 1), r);
    // A half turn is its own inverse, so here the second call leaves the flag at 0.
    EXPECT_EQ(rotated(2, rotated(2, r, 0), 0), r);
    // Clockwise by code 0 and the inverse of code 1 must be the same mapping.
    EXPECT_EQ(rotated(0, r, 0), rotated(1, r, 1));
  }
}

TEST(RegionRectangle, ANullPointerIsRefusedAndNothingChanges) {
  // One pointer at a time is null while the other three are good, so a check that forgets one of
  // the four, or that writes before it has looked at them all, is noticed.
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    std::array<int32_t, 4> values = {1, 2, 3, 4};
    std::array<int32_t *, 4> pointers = {&values[0], &values[1], &values[2], &values[3]};
    pointers[missing] = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rotate_xy_width_height(0, pointers[0], pointers[1], pointers[2], pointers[3], 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rotate_xy_width_height: x or y or width or height is NULL\n");
    EXPECT_EQ(values, (std::array<int32_t, 4>{1, 2, 3, 4}));
  }
}

// Seventeen entries are one more than rotate_points accepts, so the refused count of 17 still
// names memory that exists.
struct Points {
  std::array<int32_t, 17> xs, ys;
};

// Lies outside the frame, so it can't be mistaken for a coordinate of the sample points or of
// their expected results.
constexpr int32_t kUntouched = -77;

Points three_points() {
  Points p;
  p.xs.fill(kUntouched);
  p.ys.fill(kUntouched);
  p.xs[0] = 1000, p.ys[0] = 2000;
  p.xs[1] = 3000, p.ys[1] = 500;
  p.xs[2] = 0, p.ys[2] = 10000;
  return p;
}

// Both new coordinates must come from the old pair. For (1000, 2000) clockwise, x becomes 8000 and
// y must be the old x, 1000; a y taken after x was overwritten would be 8000. The capacity is 4
// but n is 3, so the fourth entry has to keep its marker.
TEST(RegionPoints, EachPointComesFromItsOldValuesAndOnlyNAreWritten) {
  struct Case {
    int rotation, inverse;
    std::array<int32_t, 3> xs, ys;
  };
  constexpr Case cases[] = {
      {0, 0, {8000, 9500, 0}, {1000, 3000, 0}},         // (S - y, x)
      {0, 1, {2000, 500, 10000}, {9000, 7000, 10000}},  // (y, S - x)
      {1, 0, {2000, 500, 10000}, {9000, 7000, 10000}}, {1, 1, {8000, 9500, 0}, {1000, 3000, 0}},
      {2, 0, {9000, 7000, 10000}, {8000, 9500, 0}},  // (S - x, S - y)
      {4, 0, {1000, 3000, 0}, {2000, 500, 10000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " inverse " << c.inverse);
    Points p = three_points();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rotate_points(c.rotation, p.xs.data(), p.ys.data(), 4, 3, c.inverse), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p.xs[i], c.xs[i]) << "point " << i;
      EXPECT_EQ(p.ys[i], c.ys[i]) << "point " << i;
    }
    EXPECT_EQ(p.xs[3], kUntouched);
    EXPECT_EQ(p.ys[3], kUntouched);
  }
}

TEST(RegionPoints, InverseUndoesAndSixteenPointsFit) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(0, 10000);
  Points start{};
  for (int i = 0; i < 16; ++i) start.xs[i] = coordinate(random), start.ys[i] = coordinate(random);
  // Each pair holds the rotation and the flag for the second call; the half turn is undone by
  // repeating it unchanged. Comparing whole arrays also covers the seventeenth entry, which must
  // stay 0.
  for (const auto &[rotation, inverse] : {std::pair{0, 1}, {1, 1}, {2, 0}}) {
    SCOPED_TRACE(rotation);
    Points p = start;
    ASSERT_EQ(rotate_points(rotation, p.xs.data(), p.ys.data(), 16, 16, 0), 0);
    ASSERT_EQ(rotate_points(rotation, p.xs.data(), p.ys.data(), 16, 16, inverse), 0);
    EXPECT_EQ(p.xs, start.xs);
    EXPECT_EQ(p.ys, start.ys);
  }
}

TEST(RegionPoints, BadArgumentsAreRefusedWithTheirMessage) {
  // The constexpr table below stores pointers to these texts, which is allowed only for objects
  // with static storage.
  static constexpr char kBad[] = "rotate_points: x or y is NULL\n";
  static constexpr char kSmall[] = "rotate_points: the points size is too small!";
  struct Case {
    const char *what;
    bool xs, ys;
    int capacity, n;
    const char *message;
  };
  // Seventeen points with room for three get the general message, so the count is judged before
  // the room. Room is short only when n exceeds it: 4 points in 3 places fail, while 3 in 4 are
  // accepted by the test above.
  constexpr Case cases[] = {
      {"no xs", false, true, 4, 3, kBad},
      {"no ys", true, false, 4, 3, kBad},
      {"no points", true, true, 4, 0, kBad},
      {"a negative count", true, true, 4, -1, kBad},
      {"seventeen points", true, true, 17, 17, kBad},
      {"no capacity", true, true, 0, 3, kBad},
      {"a negative capacity", true, true, -1, 3, kBad},
      {"seventeen points and too little room", true, true, 3, 17, kBad},
      {"too little room", true, true, 3, 4, kSmall},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Points p = three_points();
    const Points before = p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rotate_points(0, c.xs ? p.xs.data() : nullptr, c.ys ? p.ys.data() : nullptr,
                            c.capacity, c.n, 0),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(p.xs, before.xs);
    EXPECT_EQ(p.ys, before.ys);
  }
}

}  // namespace
}  // namespace vexo::test
