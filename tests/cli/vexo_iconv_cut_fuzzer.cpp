// Fuzz target: the way vexo iconv cuts a stream into pieces. For every pair of encodings,
// with any piece and read sizes, whether characters the target cannot hold are refused or
// left out, the cutter's output equals what the library gives for the pieces of a reference
// cutter here, which steps through the text one character at a time as the tool once did:
// pieces of 127 characters for the library's UTF-8 and GB2312 conversions into each other,
// of 4096 for the others, cut at zero characters (UTF-8's C0 80 among them) and before each
// character the target cannot hold. For the pairs the library converts whole, a text without such
// characters and zeros also equals one library conversion of the whole.
//
// Input: byte 0 the pair, byte 1 refuse or leave out and the piece size, byte 2 the read
// size, then the text.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <bitset>
#include <string>

#include <vexo/charset.h>

extern "C" {
#include "tools/vexo/iconv_cut.h"
#include "tools/vexo/text_walk.h"
}

namespace {

const enum encoding kPairs[6][2] = {
    {ENCODING_UTF8, ENCODING_UCS2},   {ENCODING_UCS2, ENCODING_UTF8},
    {ENCODING_GB2312, ENCODING_UCS2}, {ENCODING_UCS2, ENCODING_GB2312},
    {ENCODING_UTF8, ENCODING_GB2312}, {ENCODING_GB2312, ENCODING_UTF8},
};

const std::bitset<65536> &gb2312_holds() {
  static const std::bitset<65536> held = [] {
    std::bitset<65536> bits;
    for (uint16_t unit : gUCS2Table) bits.set(unit);
    for (unsigned unit = 0; unit < 0x80; ++unit) bits.set(unit);
    return bits;
  }();
  return held;
}

struct Outcome {
  std::string out;
  enum cut_outcome how = CUT_DONE;
  unsigned long long offset = 0;
};

// The tool's old piece conversion, one library call per piece.
struct Reference {
  Reference(enum encoding source, enum encoding target, bool leave)
      : from(source), to(target), leave_out(leave) {}

  enum encoding from, to;
  bool leave_out;
  bool at_input_start = true;
  Outcome result;

  void convert(const std::string &piece, size_t count, bool last) {
    const bool first = at_input_start;
    at_input_start = false;
    if (piece.empty()) return;
    std::string in;
    if (from == ENCODING_UTF8 && !first && piece.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      in = "\xEF\xBB\xBF";
    }
    in += piece;
    const int n = static_cast<int>(in.size()) + (from == ENCODING_UTF8 && !last ? 1 : 0);
    in.append(8, '\0');
    std::string out(4 * count + 16, '\0');
    char *text = out.data();
    auto *units = reinterpret_cast<unsigned char *>(out.data());
    const int c = static_cast<int>(count);
    int got;
    if (from == ENCODING_UTF8 && to == ENCODING_UCS2) {
      got = charsetUTF8ToUCS2String(units, 2 * c + 4, in.c_str(), n) - 2;
    } else if (from == ENCODING_UTF8) {
      got = charsetUTF8ToGB2312String(text, 2 * c + 1, in.c_str(), n);
      got = static_cast<int>(strnlen(text, got > 0 ? size_t(got) : 0));
    } else if (from == ENCODING_GB2312 && to == ENCODING_UCS2) {
      got = charsetGB2312ToUCS2String(units, 2 * c + 4, in.c_str(), n) - 2;
    } else if (from == ENCODING_GB2312) {
      got = charsetGB2312ToUTF8String(text, 3 * c + 1, in.c_str(), n) - 1;
    } else if (to == ENCODING_UTF8) {
      got = charsetUCS2ToUTF8String(text, 3 * c + 1,
                                    reinterpret_cast<const unsigned char *>(in.data()), n) -
            1;
    } else {
      got = charsetUCS2ToGB2312String(text, 2 * c + 1,
                                      reinterpret_cast<const unsigned char *>(in.data()));
      got = static_cast<int>(strnlen(text, got > 0 ? size_t(got) : 0));
    }
    result.out.append(out, 0, got > 0 ? size_t(got) : 0);
  }

  // Whether a UTF-8 character becomes the unit 0.
  bool decodes_to_zero(const unsigned char *chr) const {
    unsigned char pair[2] = {1, 1};
    if (from == ENCODING_UTF8) charsetUTF8ToUCS2(pair, reinterpret_cast<const char *>(chr));
    return pair[0] == 0 && pair[1] == 0;
  }

  // Whether the target holds the character at the text's start (zeros after it).
  bool holds(const unsigned char *chr, size_t length, bool first) const {
    uint16_t unit = 0;
    if (from == ENCODING_UTF8) {
      if (first && length == 3 && memcmp(chr, "\xEF\xBB\xBF", 3) == 0) return true;  // skipped
      unsigned char pair[2];
      charsetUTF8ToUCS2(pair, reinterpret_cast<const char *>(chr));
      unit = static_cast<uint16_t>(pair[0] | pair[1] << 8);
      if (unit == 0xFFFF && !(length == 3 && memcmp(chr, "\xEF\xBF\xBF", 3) == 0)) return false;
    } else if (from == ENCODING_UCS2) {
      unit = static_cast<uint16_t>(chr[0] | chr[1] << 8);
    } else {
      return true;
    }
    return to != ENCODING_GB2312 || gb2312_holds().test(unit);
  }

  void run(const std::string &input) {
    struct text_walk walk;
    text_walk_init(&walk, from);
    const size_t limit = from != ENCODING_UCS2 && to != ENCODING_UCS2 ? 127 : 4096;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    size_t start = 0, at = 0, count = 0;
    while (at < input.size()) {
      size_t length;
      const enum step_kind step = text_walk_step(&walk, bytes + at, input.size() - at, 1, &length);
      if (step == STEP_ODD_END) {
        convert(input.substr(start, at - start), count, true);
        result.how = CUT_ODD_END;
        return;
      }
      if (step == STEP_NUL || count == limit) {
        convert(input.substr(start, at - start), count, false);
        start = at;
        count = 0;
      }
      if (step == STEP_NUL) {
        result.out.append(to == ENCODING_UCS2 ? 2 : 1, '\0');
        start += length;
        at += length;
        continue;
      }
      std::string chr = input.substr(at, length);
      const bool first = at == 0;
      chr.append(8, '\0');
      const auto *c = reinterpret_cast<const unsigned char *>(chr.data());
      if (holds(c, length, first) && decodes_to_zero(c)) {
        // A zero unit (C0 80) is a zero character, in every target.
        convert(input.substr(start, at - start), count, false);
        result.out.append(to == ENCODING_UCS2 ? 2 : 1, '\0');
        at += length;
        start = at;
        count = 0;
        continue;
      }
      if (!holds(c, length, first)) {
        convert(input.substr(start, at - start), count, false);
        if (!leave_out) {
          result.how = CUT_UNCONVERTIBLE;
          result.offset = at;
          return;
        }
        start = at + length;
        count = 0;
      } else {
        count++;
      }
      at += length;
    }
    convert(input.substr(start, at - start), count, true);
  }
};

// One conversion of the whole text by the library, for the pairs it converts whole.
bool whole(enum encoding from, enum encoding to, const std::string &in, std::string *out) {
  std::string units(2 * in.size() + 8, '\0');
  auto *u = reinterpret_cast<unsigned char *>(units.data());
  int unit_bytes;
  if (from == ENCODING_UCS2) {
    memcpy(u, in.data(), in.size() & ~size_t(1));
    unit_bytes = static_cast<int>(in.size() & ~size_t(1)) + 2;
  } else if (from == ENCODING_UTF8) {
    const std::string text = in + std::string(8, '\0');
    unit_bytes = charsetUTF8ToUCS2String(u, static_cast<int>(units.size()), text.c_str(),
                                         static_cast<int>(in.size()));
  } else {
    if (in.size() > 16000) return false;
    unit_bytes = charsetGB2312ToUCS2String(u, static_cast<int>(units.size()), in.data(),
                                           static_cast<int>(in.size()));
  }
  if (unit_bytes < 2) unit_bytes = 2;
  if (to == ENCODING_UCS2) {
    *out = units.substr(0, size_t(unit_bytes) - 2);
  } else if (to == ENCODING_UTF8) {
    std::string text(3 * size_t(unit_bytes) + 1, '\0');
    const int got =
        charsetUCS2ToUTF8String(text.data(), static_cast<int>(text.size()), u, unit_bytes - 2);
    *out = text.substr(0, got > 0 ? size_t(got) - 1 : 0);
  } else {
    if (unit_bytes > 32000) return false;
    std::string text(size_t(unit_bytes) + 1, '\0');
    charsetUCS2ToGB2312String(text.data(), static_cast<int>(text.size()), u);
    *out = text.substr(0, strlen(text.c_str()));
  }
  return true;
}

struct Source {
  const std::string *input;
  size_t at = 0;
  std::string out;
};

long read_input(void *context, unsigned char *buffer, size_t size) {
  auto *source = static_cast<Source *>(context);
  const size_t n = std::min(size, source->input->size() - source->at);
  memcpy(buffer, source->input->data() + source->at, n);
  source->at += n;
  return static_cast<long>(n);
}

int write_output(void *context, const unsigned char *bytes, size_t length) {
  static_cast<Source *>(context)->out.append(reinterpret_cast<const char *>(bytes), length);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const enum encoding from = kPairs[data[0] % 6][0], to = kPairs[data[0] % 6][1];
  const bool leave_out = data[1] & 1;
  struct cut_sizes sizes;
  sizes.piece = 16 + (data[1] >> 1) % 64;
  sizes.read = 2 * sizes.piece + 16 + data[2] % 64;
  const std::string input(reinterpret_cast<const char *>(data) + 3, size - 3);

  struct cut_job *job = cut_job_new(from, to, leave_out, sizes);
  if (job == nullptr) abort();
  Source source;
  source.input = &input;
  Outcome tool;
  tool.how = cut_job_run(job, read_input, write_output, &source, &tool.offset);
  tool.out = source.out;
  cut_job_free(job);

  Reference reference(from, to, leave_out);
  reference.run(input);
  if (tool.how != reference.result.how || tool.out != reference.result.out) abort();
  if (tool.how == CUT_UNCONVERTIBLE && tool.offset != reference.result.offset) abort();

  // Pairs the library converts whole: a text without zeros, whose characters all convert.
  const bool composite = from != ENCODING_UCS2 && to != ENCODING_UCS2;
  if (!composite && input.find('\0') == std::string::npos) {
    Reference strict(from, to, false);
    strict.run(input);
    std::string one;
    if (strict.result.how == CUT_DONE && whole(from, to, input, &one) && one != tool.out) abort();
  }
  return 0;
}
