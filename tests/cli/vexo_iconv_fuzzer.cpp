// Fuzz target: vexo iconv's whole road (the check for well-formed text, then the cutter) on
// random bytes, against glibc's iconv(3) in this process. Output, exit status and the byte
// a failure names must be glibc's, where both define the result: glibc converts as far as
// it can; at the first character it refuses, one it can decode on its own is one the target
// cannot hold, anything else is not well-formed. The tool's own rules fill glibc's gaps:
// with -c, a character the target cannot hold is left out whole and input that is not
// well-formed a byte (a UCS-2 unit) at a time; a byte order mark at the start of UTF-8 is
// left out; a GB2312 row byte cut short by the end of the input is left out; a UCS-2 input
// of odd length fails after the rest. Texts that hold a character on which the library's
// GB2312 mapping and glibc's differ are not compared.
//
// Input: byte 0 the pair, byte 1 refuse or leave out and the piece size, then the text.

#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <vexo/charset.h>

extern "C" {
#include "tools/vexo/iconv_cut.h"
#include "tools/vexo/text_check.h"
}

namespace {

const enum encoding kPairs[6][2] = {
    {ENCODING_UTF8, ENCODING_UCS2},   {ENCODING_UCS2, ENCODING_UTF8},
    {ENCODING_GB2312, ENCODING_UCS2}, {ENCODING_UCS2, ENCODING_GB2312},
    {ENCODING_UTF8, ENCODING_GB2312}, {ENCODING_GB2312, ENCODING_UTF8},
};

const char *glibc_name(enum encoding encoding) {
  switch (encoding) {
    case ENCODING_UTF8:
      return "UTF-8";
    case ENCODING_GB2312:
      return "GB2312";
    case ENCODING_UCS2:
      break;
  }
  return "UCS-2LE";
}

struct Result {
  std::string out;
  int status = 0;
  std::string failure;  // "read", "convert" or "odd", with the byte
};

// The character at the text's start decoded on its own: its length, or 0 when glibc cannot
// read it.
size_t decoded_length(iconv_t decode, const std::string &text, size_t at) {
  char unit[4];
  char *in = const_cast<char *>(text.data()) + at, *out = unit;
  size_t in_left = text.size() - at, out_left = sizeof unit;
  iconv(decode, nullptr, nullptr, nullptr, nullptr);
  iconv(decode, &in, &in_left, &out, &out_left);
  return out_left == 0 ? static_cast<size_t>(in - (text.data() + at)) : 0;
}

bool gb2312_row(unsigned char byte) {
  const unsigned section = byte - 0xA1u;
  return section < 87 && gSectionTable[section][0] >= 0;
}

Result glibc(enum encoding from, enum encoding to, bool leave_out, const std::string &text) {
  static iconv_t converters[3][3], decoders[3];
  static bool opened = false;
  if (!opened) {
    for (int f = 0; f < 3; ++f) {
      decoders[f] = iconv_open("UTF-32LE", glibc_name(static_cast<enum encoding>(f)));
      if (decoders[f] == reinterpret_cast<iconv_t>(-1)) abort();
      for (int t = 0; t < 3; ++t) {
        if (f == t) continue;
        converters[f][t] = iconv_open(glibc_name(static_cast<enum encoding>(t)),
                                      glibc_name(static_cast<enum encoding>(f)));
        if (converters[f][t] == reinterpret_cast<iconv_t>(-1)) abort();
      }
    }
    opened = true;
  }
  iconv_t convert = converters[from][to], decode = decoders[from];
  Result result;
  std::string out(4 * text.size() + 16, '\0');
  size_t at = from == ENCODING_UTF8 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t written = 0;
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  while (at < text.size()) {
    char *in = const_cast<char *>(text.data()) + at, *o = out.data() + written;
    size_t in_left = text.size() - at, out_left = out.size() - written;
    const size_t done = iconv(convert, &in, &in_left, &o, &out_left);
    at = static_cast<size_t>(in - text.data());
    written = static_cast<size_t>(o - out.data());
    if (done != static_cast<size_t>(-1)) break;
    const size_t length = decoded_length(decode, text, at);
    if (length > 0) {
      if (!leave_out) {
        result.failure = "convert " + std::to_string(at);
        break;
      }
      at += length;
    } else if (from == ENCODING_UCS2 && at + 1 == text.size()) {
      result.failure = "odd";
      break;
    } else if (from == ENCODING_GB2312 && at + 1 == text.size() &&
               gb2312_row(static_cast<unsigned char>(text[at]))) {
      break;
    } else if (!leave_out) {
      result.failure = "read " + std::to_string(at);
      break;
    } else {
      at += from == ENCODING_UCS2 ? 2 : 1;
    }
  }
  result.out = out.substr(0, written);
  result.status = result.failure.empty() ? 0 : 1;
  return result;
}

// The characters on which the library's GB2312 mapping and glibc's differ, in every
// encoding: the cells, and both sides' Unicode values in UTF-8 and in UCS-2.
const std::vector<std::string> &contested() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> found;
    iconv_t decode = iconv_open("UCS-2LE", "GB2312");
    auto add_unit = [&found](unsigned unit) {
      char utf8[3];
      const int n = charsetUCS2ToUTF8(utf8, static_cast<unsigned short>(unit));
      found.emplace_back(utf8, static_cast<size_t>(n));
      found.push_back(std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)});
    };
    for (int row = 0xA1; row <= 0xF7; ++row) {
      for (int column = 0xA1; column <= 0xFE; ++column) {
        const char cell[3] = {static_cast<char>(row), static_cast<char>(column), 0};
        unsigned char ours[6] = {0};
        const bool held = charsetGB2312ToUCS2String(ours, sizeof ours, cell, 2) == 4;
        char theirs[2] = {0, 0};
        char *in = const_cast<char *>(cell), *out = theirs;
        size_t in_left = 2, out_left = 2;
        iconv(decode, nullptr, nullptr, nullptr, nullptr);
        const bool known = iconv(decode, &in, &in_left, &out, &out_left) == 0;
        if (held == known && (!held || memcmp(ours, theirs, 2) == 0)) continue;
        found.emplace_back(cell, 2);
        if (held) add_unit(ours[0] | ours[1] << 8);
        if (known)
          add_unit(static_cast<unsigned char>(theirs[0]) | static_cast<unsigned char>(theirs[1])
                                                               << 8);
      }
    }
    iconv_close(decode);
    return found;
  }();
  return patterns;
}

struct Stream {
  const std::string *input;
  size_t at = 0;
  struct text_check *check = nullptr;
  std::string out;
};

long read_input(void *context, unsigned char *buffer, size_t size) {
  auto *stream = static_cast<Stream *>(context);
  const size_t n = std::min(size, stream->input->size() - stream->at);
  memcpy(buffer, stream->input->data() + stream->at, n);
  stream->at += n;
  return static_cast<long>(n);
}

long read_checked(void *context, unsigned char *buffer, size_t size) {
  return text_check_read(static_cast<Stream *>(context)->check, buffer, size);
}

int write_output(void *context, const unsigned char *bytes, size_t length) {
  static_cast<Stream *>(context)->out.append(reinterpret_cast<const char *>(bytes), length);
  return 1;
}

// What vexo iconv writes and how it ends.
Result tool(enum encoding from, enum encoding to, bool leave_out, struct cut_sizes sizes,
            const std::string &text) {
  Stream stream, source;
  source.input = &text;
  stream.check = text_check_new(from, leave_out, read_input, &source);
  struct cut_job *job = cut_job_new(from, to, leave_out, sizes);
  if (stream.check == nullptr || job == nullptr) abort();
  unsigned long long offset = 0;
  const enum cut_outcome outcome = cut_job_run(job, read_checked, write_output, &stream, &offset);
  Result result;
  result.out = stream.out;
  if (outcome == CUT_UNCONVERTIBLE) {
    result.failure = "convert " + std::to_string(offset);
  } else if (outcome == CUT_ODD_END) {
    result.failure = "odd";
  } else if (outcome == CUT_DONE && text_check_stopped(stream.check, &offset)) {
    result.failure = "read " + std::to_string(offset);
  } else if (outcome != CUT_DONE) {
    abort();
  }
  result.status = result.failure.empty() ? 0 : 1;
  cut_job_free(job);
  text_check_free(stream.check);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const enum encoding from = kPairs[data[0] % 6][0], to = kPairs[data[0] % 6][1];
  const bool leave_out = data[1] & 1;
  struct cut_sizes sizes;
  sizes.piece = 16 + (data[1] >> 1) % 64;
  sizes.read = 2 * sizes.piece + 16;
  const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);

  const Result ours = tool(from, to, leave_out, sizes, text);
  const Result theirs = glibc(from, to, leave_out, text);
  if (ours.out == theirs.out && ours.status == theirs.status && ours.failure == theirs.failure) {
    return 0;
  }
  for (const std::string &pattern : contested()) {
    if (text.find(pattern) != std::string::npos) return 0;
  }
  abort();
}
