// tests/charset/fuzz_input.h: what the charset fuzz targets make of their input, and the
// checks every conversion's output must pass.
//
// An input is an output size (2 bytes), an input length (2 bytes) and the text. Every
// buffer a conversion reads is a heap block that ends exactly where its reading must stop
// (its NUL, its zero unit, or the length given), and every output block is exactly the size
// given, so AddressSanitizer reports any read or write past those ends.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

namespace vexo::fuzz {

constexpr unsigned char kUnwritten = 0xAA;

struct Input {
  int out_size;
  int length;
  std::string_view text;
};

inline bool parse(const uint8_t *data, size_t size, Input &input) {
  if (size < 4) return false;
  input.out_size = int16_t(data[0] | (data[1] << 8));
  input.length = int16_t(data[2] | (data[3] << 8));
  input.text = {reinterpret_cast<const char *>(data + 4), size - 4};
  return true;
}

// A heap block holding exactly `bytes`.
class Block {
 public:
  explicit Block(std::string_view bytes) : data_(static_cast<char *>(malloc(bytes.size()))) {
    if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  ~Block() { free(data_); }
  char *chars() const { return data_; }
  unsigned char *bytes() const { return reinterpret_cast<unsigned char *>(data_); }

 private:
  char *data_;
};

// The text up to its first NUL, and that NUL.
inline std::string_view up_to_nul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// An output block of `size` bytes (none for a size of 0 or less), filled with kUnwritten.
class Output {
 public:
  explicit Output(int size)
      : size_(size > 0 ? size_t(size) : 0), data_(static_cast<unsigned char *>(malloc(size_))) {
    if (size_ > 0) memset(data_, kUnwritten, size_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  ~Output() { free(data_); }
  unsigned char *bytes() const { return data_; }
  char *chars() const { return reinterpret_cast<char *>(data_); }

  // A result of `result` bytes ending with `terminator` zero bytes: within the size, with
  // nothing written after it, and 0 only when nothing was written at all.
  void check(int result, int terminator, int limit) const {
    if (result < 0 || size_t(result) > size_ || result > limit) abort();
    for (size_t i = size_t(result); i < size_; ++i) {
      if (data_[i] != kUnwritten) abort();
    }
    if (result == 0) return;
    if (result < terminator) abort();
    for (int i = result - terminator; i < result; ++i) {
      if (data_[i] != 0) abort();
    }
  }

 private:
  size_t size_;
  unsigned char *data_;
};

}  // namespace vexo::fuzz
