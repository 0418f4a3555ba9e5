// tests/charset/bytes.h: byte strings for the conversion tables.
//
// Inputs are copied into heap blocks of exactly their length, so that AddressSanitizer
// reports any read past the end; outputs land in a buffer filled with a marker, so that
// any write past what a conversion reports is seen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vexo::test {

using namespace std::literals;

// A heap copy of `bytes`, exactly as long (no NUL is added).
class Exact {
 public:
  // The bound only tells the optimiser that a view is never larger than an object can be.
  explicit Exact(std::string_view bytes)
      : data_(static_cast<char *>(malloc(std::min<size_t>(bytes.size(), PTRDIFF_MAX)))) {
    if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
  }
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
  ~Exact() { free(data_); }
  const char *chars() const { return data_; }
  const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(data_); }

 private:
  char *data_;
};

constexpr unsigned char kUnwritten = 0xAA;

// An output buffer filled with kUnwritten.
template <size_t N>
struct Output {
  Output() { bytes.fill(kUnwritten); }
  unsigned char *data() { return bytes.data(); }
  char *chars() { return reinterpret_cast<char *>(bytes.data()); }
  // The first n bytes, as a string.
  std::string head(int n) const {
    return std::string(reinterpret_cast<const char *>(bytes.data()), n > 0 ? size_t(n) : 0);
  }
  // True when nothing from byte `from` on was written.
  bool untouched_from(int from) const {
    for (size_t i = from > 0 ? size_t(from) : 0; i < N; ++i) {
      if (bytes[i] != kUnwritten) return false;
    }
    return true;
  }
  std::array<unsigned char, N> bytes;
};

// Two bytes per unit, low byte first.
inline std::string units(std::initializer_list<uint16_t> list) {
  std::string out;
  for (uint16_t unit : list) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

}  // namespace vexo::test
