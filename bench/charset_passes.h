// bench/charset_passes.h: the texts the converters are measured on, and one pass of each
// converter and of glibc iconv over a whole text, shared by the timed benchmark
// (charset_bench) and the instruction counts (instruction_count), so that both measure the
// very same work.
//
// Each converter is called on the pieces its own limits allow (the GB2312 conversions write
// at most 32767 bytes per call), and iconv converts the very same pieces.
#pragma once

#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <vexo/charset.h>

namespace vexo::bench {

constexpr size_t kTextBytes = 64 * 1024;
constexpr size_t kMaxUnitsPerGb2312Call = 16382;       // 32766 bytes of UCS-2 and the terminator
constexpr size_t kScratchBytes = 2 * kTextBytes + 16;  // holds any pass's output

struct Text {
  std::string utf8;                      // whole text, for the UTF-8 conversions
  std::string ucs2;                      // whole text, for the UCS-2 conversions
  std::vector<std::string> gb_pieces;    // GB2312 pieces of at most 16382 characters
  std::vector<std::string> ucs2_pieces;  // the same pieces in UCS-2, zero unit added
  size_t gb_bytes = 0;                   // of all GB2312 pieces together
};

inline void append_unit(std::string &ucs2, uint16_t unit) {
  ucs2 += char(unit & 0xFF);
  ucs2 += char(unit >> 8);
}

inline std::string convert_with_iconv(const char *from, const char *to, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 2 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  char *dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  if (cd == iconv_t(-1) || iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1)) {
    fprintf(stderr, "iconv %s -> %s failed\n", from, to);
    exit(1);
  }
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// Code points. The Chinese text is common characters with punctuation and symbols of the
// first row between them, and ASCII as it comes in such text: in runs (numbers, names,
// short Latin words) of 2 to 8 characters. The ASCII text is lower-case words and spaces.
inline Text make_text(bool chinese) {
  std::mt19937 rng(chinese ? 1 : 2);
  std::vector<uint16_t> units;
  size_t utf8_bytes = 0;
  int ascii_left = 0;
  while (utf8_bytes < kTextBytes) {
    uint16_t unit;
    const unsigned pick = rng() % 1000;
    if (!chinese || ascii_left > 0 || pick < 12) {
      if (ascii_left == 0) ascii_left = 2 + int(rng() % 7);
      --ascii_left;
      unit = uint16_t(rng() % 6 == 0 ? ' ' : 'a' + rng() % 26);
    } else if (pick < 72) {
      unit = gUCS2Table[rng() % 94];  // punctuation and symbols of the first row
    } else {
      unit = gUCS2Table[682 + rng() % 3755];  // the common characters, rows B0-D7
    }
    const size_t length = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (utf8_bytes + length > kTextBytes) break;
    utf8_bytes += length;
    units.push_back(unit);
  }
  Text text;
  for (uint16_t unit : units) append_unit(text.ucs2, unit);
  text.utf8 = convert_with_iconv("UCS-2LE", "UTF-8", text.ucs2);
  for (size_t start = 0; start < units.size(); start += kMaxUnitsPerGb2312Call) {
    std::string piece;
    for (size_t i = start; i < units.size() && i < start + kMaxUnitsPerGb2312Call; ++i) {
      append_unit(piece, units[i]);
    }
    text.gb_pieces.push_back(convert_with_iconv("UCS-2LE", "GB2312", piece));
    text.gb_bytes += text.gb_pieces.back().size();
    append_unit(piece, 0);
    text.ucs2_pieces.push_back(piece);
  }
  return text;
}

inline const Text &text_of(bool chinese) {
  static const Text chinese_text = make_text(true);
  static const Text ascii_text = make_text(false);
  return chinese ? chinese_text : ascii_text;
}

// One iconv conversion of a piece into out; the descriptor is reset for each piece.
inline size_t iconv_piece(iconv_t cd, const char *in, size_t in_size, char *out, size_t out_size) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *src = const_cast<char *>(in);
  char *dst = out;
  size_t dst_left = out_size;
  iconv(cd, &src, &in_size, &dst, &dst_left);
  return out_size - dst_left;
}

class IconvPeer {
 public:
  IconvPeer(const char *from, const char *to) : cd_(iconv_open(to, from)) {}
  ~IconvPeer() { iconv_close(cd_); }
  IconvPeer(const IconvPeer &) = delete;
  IconvPeer &operator=(const IconvPeer &) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// One direction: its passes over a whole text, ours and iconv's, each returning what the
// calls returned added up, and the input bytes a pass converts. `out` holds kScratchBytes.
struct Direction {
  const char *name;  // "UTF-8 -> UCS-2LE"
  const char *key;   // the instruction count's name for it ("utf8-ucs2")
  const char *from;  // iconv's names
  const char *to;
  size_t (*input_bytes)(const Text &);
  size_t (*ours)(const Text &, char *out);
  size_t (*peer)(const Text &, iconv_t cd, char *out);
};

inline unsigned char *as_bytes(char *out) { return reinterpret_cast<unsigned char *>(out); }
inline const unsigned char *as_bytes(const std::string &in) {
  return reinterpret_cast<const unsigned char *>(in.data());
}

// UTF-8 -> UCS-2LE and back: one piece, the whole text.
inline size_t utf8_to_ucs2(const Text &t, char *out) {
  return size_t(charsetUTF8ToUCS2String(as_bytes(out), int(t.ucs2.size() + 2), t.utf8.c_str(),
                                        int(t.utf8.size())));
}
inline size_t utf8_to_ucs2_iconv(const Text &t, iconv_t cd, char *out) {
  return iconv_piece(cd, t.utf8.data(), t.utf8.size(), out, t.ucs2.size() + 2);
}
inline size_t ucs2_to_utf8(const Text &t, char *out) {
  return size_t(
      charsetUCS2ToUTF8String(out, int(t.utf8.size() + 1), as_bytes(t.ucs2), int(t.ucs2.size())));
}
inline size_t ucs2_to_utf8_iconv(const Text &t, iconv_t cd, char *out) {
  return iconv_piece(cd, t.ucs2.data(), t.ucs2.size(), out, t.utf8.size() + 1);
}

// GB2312 -> UCS-2LE: pieces of at most 16382 characters.
inline size_t gb2312_to_ucs2(const Text &t, char *out) {
  size_t sum = 0;
  for (const std::string &piece : t.gb_pieces) {
    sum += size_t(charsetGB2312ToUCS2String(as_bytes(out), 32767, piece.data(), int(piece.size())));
  }
  return sum;
}
inline size_t gb2312_to_ucs2_iconv(const Text &t, iconv_t cd, char *out) {
  size_t sum = 0;
  for (const std::string &piece : t.gb_pieces) {
    sum += iconv_piece(cd, piece.data(), piece.size(), out, 32767);
  }
  return sum;
}

// UCS-2LE -> GB2312: the same pieces, output sized to the piece (no zero padding).
inline size_t ucs2_to_gb2312(const Text &t, char *out) {
  size_t sum = 0;
  for (size_t i = 0; i < t.ucs2_pieces.size(); ++i) {
    sum += size_t(
        charsetUCS2ToGB2312String(out, int(t.gb_pieces[i].size()) + 1, as_bytes(t.ucs2_pieces[i])));
  }
  return sum;
}
inline size_t ucs2_to_gb2312_iconv(const Text &t, iconv_t cd, char *out) {
  size_t sum = 0;
  for (const std::string &piece : t.ucs2_pieces) {
    sum += iconv_piece(cd, piece.data(), piece.size() - 2, out, 32767);
  }
  return sum;
}

inline size_t utf8_bytes(const Text &t) { return t.utf8.size(); }
inline size_t ucs2_bytes(const Text &t) { return t.ucs2.size(); }
inline size_t gb2312_bytes(const Text &t) { return t.gb_bytes; }

inline constexpr Direction kDirections[] = {
    {"UTF-8 -> UCS-2LE", "utf8-ucs2", "UTF-8", "UCS-2LE", utf8_bytes, utf8_to_ucs2,
     utf8_to_ucs2_iconv},
    {"UCS-2LE -> UTF-8", "ucs2-utf8", "UCS-2LE", "UTF-8", ucs2_bytes, ucs2_to_utf8,
     ucs2_to_utf8_iconv},
    {"GB2312 -> UCS-2LE", "gb2312-ucs2", "GB2312", "UCS-2LE", gb2312_bytes, gb2312_to_ucs2,
     gb2312_to_ucs2_iconv},
    {"UCS-2LE -> GB2312", "ucs2-gb2312", "UCS-2LE", "GB2312", ucs2_bytes, ucs2_to_gb2312,
     ucs2_to_gb2312_iconv},
};

}  // namespace vexo::bench
