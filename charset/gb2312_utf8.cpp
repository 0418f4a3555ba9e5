// charset/gb2312_utf8.cpp: GB2312 to UTF-8 and back, by way of UCS-2.
//
// Both go through a UCS-2 buffer of VEXO_RELAY_SIZE bytes on the stack, which holds 127
// units and the terminator: that is why they carry at most the first 127 characters of
// their input.

#include <vexo/charset.h>

#include "charset/gb2312.h"
#include "charset/string_rules.h"
#include "charset/utf8.h"

extern "C" VEXO_API int charsetUTF8ToGB2312String(char *gb2312, int size, const char *utf8,
                                                  int len) {
  using namespace vexo::charset;
  unsigned char units[VEXO_RELAY_SIZE];
  const int converted = utf8_to_ucs2_string(units, VEXO_RELAY_SIZE,
                                            reinterpret_cast<const unsigned char *>(utf8), len);
  if (converted <= 0) return 0;
  return gb2312::from_ucs2_string(reinterpret_cast<unsigned char *>(gb2312), size, units);
}

extern "C" VEXO_API int charsetGB2312ToUTF8String(char *utf8, int size, const char *gb2312,
                                                  int len) {
  using namespace vexo::charset;
  unsigned char units[VEXO_RELAY_SIZE];
  const int converted = gb2312::to_ucs2_string(
      units, VEXO_RELAY_SIZE, reinterpret_cast<const unsigned char *>(gb2312), len);
  if (converted <= 0) return 0;
  return ucs2_to_utf8_string(reinterpret_cast<unsigned char *>(utf8), size, units, converted);
}
