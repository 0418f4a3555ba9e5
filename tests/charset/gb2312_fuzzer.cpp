// Fuzz target: the GB2312 string conversions, the conversions by way of UTF-8 and the
// GB2312 byte-text test, on any bytes with any sizes (sizes far above 32767 included).

#include <limits.h>

#include <string>

#include <vexo/charset.h>

#include "fuzz_input.h"

using namespace vexo::fuzz;

namespace {

constexpr int kMaxOutput = 32767;

// Sizes from 0x7FF0 on stand for much larger ones: the output block stays 32767 bytes
// long, so a write past that is still caught.
int out_size_of(int coded) { return coded >= 0x7FF0 ? INT_MAX - (coded - 0x7FF0) : coded; }
int block_size_of(int size) { return size > kMaxOutput ? kMaxOutput : size; }

// GB2312 text of `length` bytes: changing what follows its first NUL changes nothing.
void decode(const Input &input, int size) {
  const size_t length = input.length > 0 ? size_t(input.length) : 0;
  if (length > input.text.size()) return;
  std::string gb(input.text.substr(0, length));
  const Block block(gb);
  const Output out(block_size_of(size));
  const int result = charsetGB2312ToUCS2String(out.bytes(), size, block.chars(), input.length);
  out.check(result, 2, kMaxOutput);

  const size_t nul = gb.find('\0');
  if (nul != std::string::npos && nul + 1 < gb.size()) {
    for (size_t i = nul + 1; i < gb.size(); ++i) gb[i] = char(~gb[i]);
    const Block changed(gb);
    const Output again(block_size_of(size));
    if (charsetGB2312ToUCS2String(again.bytes(), size, changed.chars(), input.length) != result ||
        (result > 0 && memcmp(out.bytes(), again.bytes(), size_t(result)) != 0)) {
      abort();
    }
  }

  // What decoding gives is ASCII and GB2312 characters only: it encodes back without FF FF
  // and decodes again to the same units.
  if (result > 2) {
    const Output gb_again(result);
    const int encoded = charsetUCS2ToGB2312String(gb_again.chars(), result, out.bytes());
    gb_again.check(encoded, 1, kMaxOutput);
    const std::string_view written(gb_again.chars(), size_t(encoded));
    if (written.find("\xFF\xFF") != std::string_view::npos) abort();
    const Output units(result);
    if (charsetGB2312ToUCS2String(units.bytes(), result, gb_again.chars(), encoded) != result ||
        memcmp(units.bytes(), out.bytes(), size_t(result)) != 0) {
      abort();
    }
  }

  const Output utf8(block_size_of(size));
  const int converted = charsetGB2312ToUTF8String(utf8.chars(), size, block.chars(), input.length);
  utf8.check(converted, 1, INT_MAX);
}

// UCS-2 ended by a zero unit: nothing after that unit may be read.
void encode(const Input &input, int size) {
  std::string ucs2(input.text.substr(0, input.text.size() / 2 * 2));
  for (size_t i = 0; i < ucs2.size(); i += 2) {
    if (ucs2[i] == 0 && ucs2[i + 1] == 0) {
      ucs2.resize(i);
      break;
    }
  }
  const Block block(ucs2 + std::string(2, '\0'));
  const Output out(block_size_of(size));
  out.check(charsetUCS2ToGB2312String(out.chars(), size, block.bytes()), 1, kMaxOutput);
}

void from_utf8(const Input &input, int size) {
  const Block utf8(std::string(up_to_nul(input.text)) + '\0');
  const Output out(block_size_of(size));
  out.check(charsetUTF8ToGB2312String(out.chars(), size, utf8.chars(), input.length), 1,
            kMaxOutput);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input;
  if (!parse(data, size, input)) return 0;
  const int out_size = out_size_of(input.out_size);
  decode(input, out_size);
  encode(input, out_size);
  from_utf8(input, out_size);

  const Block bytes(input.text);
  const int guess = isGB2312Bytes(bytes.chars(), int(input.text.size()));
  if (guess != 0 && guess != 1) abort();
  return 0;
}
