// util/region.cpp: checking normalised coordinates and mapping rectangles and points between
// the captured picture and the picture turned by a quarter or half turn.
//
// Every mapping is computed in 64 bits and cut back to 32, so values far outside the frame
// wrap as two's complement does instead of overflowing.

#include <stdio.h>

#include <cstdint>
#include <initializer_list>

#include <vexo/region.h>

namespace vexo::util {
namespace {

constexpr int64_t kScale = 10000;  // the frame spans 0 to kScale both ways
constexpr int kMaxPoints = 16;

enum class Turn { kClockwise, kCounterClockwise, kHalf, kNone };

Turn turn_for(int rotation, int inverse) {
  switch (rotation) {
    case 0:
      return inverse ? Turn::kCounterClockwise : Turn::kClockwise;
    case 1:
      return inverse ? Turn::kClockwise : Turn::kCounterClockwise;
    case 2:
      return Turn::kHalf;
    default:
      return Turn::kNone;
  }
}

int32_t wrap(int64_t value) { return static_cast<int32_t>(value); }

void turn_point(Turn turn, int32_t &x, int32_t &y) {
  const int64_t old_x = x, old_y = y;
  switch (turn) {
    case Turn::kClockwise:
      x = wrap(kScale - old_y);
      y = wrap(old_x);
      break;
    case Turn::kCounterClockwise:
      x = wrap(old_y);
      y = wrap(kScale - old_x);
      break;
    case Turn::kHalf:
      x = wrap(kScale - old_x);
      y = wrap(kScale - old_y);
      break;
    case Turn::kNone:
      break;
  }
}

void turn_rectangle(Turn turn, int32_t &x, int32_t &y, int32_t &width, int32_t &height) {
  const int64_t old_x = x, old_y = y, old_width = width, old_height = height;
  switch (turn) {
    case Turn::kClockwise:
      x = wrap(kScale - old_y - old_height);
      y = wrap(old_x);
      width = wrap(old_height);
      height = wrap(old_width);
      break;
    case Turn::kCounterClockwise:
      x = wrap(old_y);
      y = wrap(kScale - old_x - old_width);
      width = wrap(old_height);
      height = wrap(old_width);
      break;
    case Turn::kHalf:
      x = wrap(kScale - old_x - old_width);
      y = wrap(kScale - old_y - old_height);
      break;
    case Turn::kNone:
      break;
  }
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int integer_in_range(int32_t value, int32_t min, int32_t max) {
  return min <= max && min <= value && value <= max;
}

extern "C" VEXO_API int is_valid_quadrangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                            int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
  for (const int32_t value : {x1, y1, x2, y2, x3, y3, x4, y4}) {
    if (!integer_in_range(value, 0, vexo::util::kScale)) return 0;
  }
  return 1;
}

extern "C" VEXO_API int rotate_xy_width_height(int rotation, int32_t *x, int32_t *y, int32_t *width,
                                               int32_t *height, int inverse) {
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) {
    printf("%s: x or y or width or height is NULL\n", "rotate_xy_width_height");
    return -1;
  }
  vexo::util::turn_rectangle(vexo::util::turn_for(rotation, inverse), *x, *y, *width, *height);
  return 0;
}

extern "C" VEXO_API int rotate_points(int rotation, int32_t *xs, int32_t *ys, int capacity, int n,
                                      int inverse) {
  using namespace vexo::util;
  if (xs == nullptr || ys == nullptr || n < 1 || n > kMaxPoints || capacity <= 0) {
    printf("%s: x or y is NULL\n", "rotate_points");
    return -1;
  }
  if (capacity < n) {
    printf("%s: the points size is too small!", "rotate_points");
    return -1;
  }
  // All new points first, then written back: each comes from the old values only.
  int32_t new_xs[kMaxPoints], new_ys[kMaxPoints];
  const Turn turn = turn_for(rotation, inverse);
  for (int i = 0; i < n; ++i) {
    new_xs[i] = xs[i];
    new_ys[i] = ys[i];
    turn_point(turn, new_xs[i], new_ys[i]);
  }
  for (int i = 0; i < n; ++i) {
    xs[i] = new_xs[i];
    ys[i] = new_ys[i];
  }
  return 0;
}
