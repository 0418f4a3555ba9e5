// Fuzz target: the UTF-8 and UCS-2 string conversions, the character count and the UTF-8
// byte-text test, on any bytes with any sizes.

#include <limits.h>

#include <string>

#include <vexo/charset.h>

#include "fuzz_input.h"

using namespace vexo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input input;
  if (!parse(data, size, input)) return 0;

  // NUL-terminated UTF-8: nothing after the NUL may be read.
  const std::string_view text = up_to_nul(input.text);
  const Block utf8(std::string(text) + '\0');
  if (charsetUTF8StringLen(utf8.chars()) > int(text.size())) abort();
  {
    const Output out(input.out_size);
    const int result =
        charsetUTF8ToUCS2String(out.bytes(), input.out_size, utf8.chars(), input.length);
    out.check(result, 2, INT_MAX);
    if (result % 2 != 0) abort();
  }

  // UCS-2 bounded by its size: nothing at or past the size may be read.
  const size_t ucs2_size = input.length > 0 ? size_t(input.length) : 0;
  if (ucs2_size <= input.text.size()) {
    const Block ucs2(input.text.substr(0, ucs2_size));
    const Output out(input.out_size);
    const int result =
        charsetUCS2ToUTF8String(out.chars(), input.out_size, ucs2.bytes(), input.length);
    out.check(result, 1, INT_MAX);
  }

  const Block bytes(input.text);
  const int guess = isUTF8Bytes(bytes.chars(), int(input.text.size()));
  if (guess != 0 && guess != 1) abort();
  return 0;
}
