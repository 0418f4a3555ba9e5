// charset/gb2312_tables.h: the encoder's index, written with the exported tables into
// charset/gb2312_tables.cpp by tools/gen_gb2312_tables.py.
//
// kEncodePageOf[unit >> 8] picks a page of kEncodePages; its entry [unit & 0xFF] is the
// unit's GB2312 code (row byte << 8 | column byte), or 0 when GB2312 has no such character.
// Page 0 is all zero, so units of high bytes without characters cost one extra read.
#pragma once

#include <stdint.h>

namespace vexo::charset {

extern const uint8_t kEncodePageOf[256];
extern const uint16_t kEncodePages[][256];

}  // namespace vexo::charset
