// libFuzzer target: region mapping of any rectangle and point list, under any rotation code
// and inverse flag.
//
// The point list lives in arrays of exactly its capacity, so a read or write past it is a
// sanitizer report. What must hold for every input, whatever the values: a mapping and
// its inverse give back the starting values (the half turn is its own inverse); the
// corners of a rectangle, mapped as points, are the corners of the mapped rectangle; a
// quarter turn swaps width and height and a half turn keeps them; an unknown code leaves
// everything as it was; a refused call writes nothing.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>

#include <vexo/region.h>

namespace {

// Reads the input from the front, as zeros once it runs out.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  int32_t next() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
    return static_cast<int32_t>(value);
  }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

struct Rectangle {
  int32_t x, y, width, height;
  bool operator==(const Rectangle &) const = default;
};

// The corner sums in 32-bit two's complement, as the library computes.
int32_t plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

using Corners = std::array<std::array<int32_t, 2>, 4>;
Corners corners_of(const Rectangle &r) {
  Corners corners = {{{r.x, r.y},
                      {plus(r.x, r.width), r.y},
                      {r.x, plus(r.y, r.height)},
                      {plus(r.x, r.width), plus(r.y, r.height)}}};
  std::sort(corners.begin(), corners.end());
  return corners;
}

Rectangle mapped(int rotation, Rectangle r, int inverse) {
  if (rotate_xy_width_height(rotation, &r.x, &r.y, &r.width, &r.height, inverse) != 0) abort();
  return r;
}

void check_rectangle(int rotation, int inverse, const Rectangle &start) {
  const Rectangle turned = mapped(rotation, start, inverse);
  const bool known = rotation >= 0 && rotation <= 2;
  if (!known && !(turned == start)) abort();
  const int undo_rotation = rotation == 2 ? 2 : rotation;
  const int undo_inverse = rotation == 2 ? inverse : !inverse;
  if (!(mapped(undo_rotation, turned, undo_inverse) == start)) abort();
  if (rotation == 0 || rotation == 1) {
    if (turned.width != start.height || turned.height != start.width) abort();
  } else if (turned.width != start.width || turned.height != start.height) {
    abort();
  }

  // The four corners as a point list.
  int32_t xs[4], ys[4];
  const Corners before = corners_of(start);
  for (int i = 0; i < 4; ++i) xs[i] = before[i][0], ys[i] = before[i][1];
  if (rotate_points(rotation, xs, ys, 4, 4, inverse) != 0) abort();
  Corners after;
  for (int i = 0; i < 4; ++i) after[i] = {xs[i], ys[i]};
  std::sort(after.begin(), after.end());
  if (after != corners_of(turned)) abort();
}

void check_points(int rotation, int inverse, int capacity, int n, Input &input) {
  // Exactly capacity entries each: nothing may be touched past them.
  const size_t entries = static_cast<size_t>(std::max(capacity, 1));
  auto *xs = static_cast<int32_t *>(malloc(entries * sizeof(int32_t)));
  auto *ys = static_cast<int32_t *>(malloc(entries * sizeof(int32_t)));
  if (xs == nullptr || ys == nullptr) abort();
  for (size_t i = 0; i < entries; ++i) xs[i] = input.next(), ys[i] = input.next();
  int32_t start_xs[17], start_ys[17];
  const size_t kept = std::min<size_t>(entries, 17);
  memcpy(start_xs, xs, kept * sizeof(int32_t));
  memcpy(start_ys, ys, kept * sizeof(int32_t));

  const bool refused = n < 1 || n > 16 || capacity < n;
  const int result = rotate_points(rotation, xs, ys, capacity, n, inverse);
  if (result != (refused ? -1 : 0)) abort();
  if (refused || (rotation < 0 || rotation > 2)) {
    if (memcmp(xs, start_xs, kept * sizeof(int32_t)) != 0) abort();
    if (memcmp(ys, start_ys, kept * sizeof(int32_t)) != 0) abort();
  }
  if (!refused) {
    // Each point maps as a rectangle of no size does, from the old values only, and the
    // entries after the first n stay.
    for (int i = 0; i < n; ++i) {
      const Rectangle corner = mapped(rotation, {start_xs[i], start_ys[i], 0, 0}, inverse);
      if (xs[i] != corner.x || ys[i] != corner.y) abort();
    }
    for (size_t i = static_cast<size_t>(n); i < kept; ++i) {
      if (xs[i] != start_xs[i] || ys[i] != start_ys[i]) abort();
    }
    const int undo_inverse = rotation == 2 ? inverse : !inverse;
    if (rotate_points(rotation, xs, ys, capacity, n, undo_inverse) != 0) abort();
    if (memcmp(xs, start_xs, kept * sizeof(int32_t)) != 0) abort();
    if (memcmp(ys, start_ys, kept * sizeof(int32_t)) != 0) abort();
  }
  free(xs);
  free(ys);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The refusal messages would only slow the run down.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input(data, size);
  // Codes near the known ones, and any other value now and then.
  const uint8_t code = input.byte();
  const int rotation = code < 0xF0 ? code % 5 - 1 : input.next();
  const int inverse = input.byte() % 3 == 0 ? 0 : input.next() | 1;
  const Rectangle start = {input.next(), input.next(), input.next(), input.next()};
  check_rectangle(rotation, inverse, start);
  // Capacities and counts around the limits of 1 to 16 points.
  const int capacity = static_cast<int8_t>(input.byte()) % 20;
  const int n = static_cast<int8_t>(input.byte()) % 20;
  check_points(rotation, inverse, capacity, n, input);
  return 0;
}
