// charset/gb2312_tables.h: the encoder's index, written with the exported tables into
// charset/gb2312_tables.cpp by tools/gen_gb2312_tables.py.
//
// The units that have a GB2312 code, in code point order, are a bitmap: kEncodePageOf[unit
// >> 8] picks a page (page 0 has no code), and its group [(unit >> 3) & 0x1F] of
// kEncodeGroups has bit (unit & 7) set when the unit has a code. The unit's rank among all
// that have one is the codes before its page (kEncodePageRank), before its group on the
// page (the group's offset) and before it in its group (the set bits below its own); its
// code is kEncodeCodes[rank], row byte first. The entry after the last code, FF FF, is what
// a unit without one becomes.
#pragma once

#include <stdint.h>

namespace vexo::charset {

struct EncodeGroup {
  uint8_t offset;  // the page's codes below the group's first unit
  uint8_t bits;    // bit b: unit first + b has a code
};

extern const uint8_t kEncodePageOf[256];
extern const uint16_t kEncodePageRank[];
extern const EncodeGroup kEncodeGroups[][32];
extern const uint8_t kEncodeCodes[][2];

}  // namespace vexo::charset
