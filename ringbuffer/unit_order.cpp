// ringbuffer/unit_order.cpp: linking pushed units into the byte order of the data area.
//
// A pushed unit normally goes where the reservation before it found room, which the push
// tries first (order_put_in, unit_order.h). This file holds the rest: the search of the
// order from the front when the writer pushed something else, and the aside list. A place
// is taken only when the units on both sides leave the unit's range free; a unit that fits
// nowhere goes aside.
//
// Lock: none; only the writer's push and reservation call in here.

#include "ringbuffer/unit_order.h"

namespace vexo::ringbuffer {
namespace {

// The unit behind which the unit fits, searched from the front; false when there is none.
// Ends never decrease along the order, so once a unit ends past the new unit's start no
// later place can take it.
bool search_place(const Record *record, const WriterSlot &unit, uint16_t *before) {
  uint16_t at = kNoUnit;
  for (;;) {
    if (fits_behind(record, at, unit)) {
      *before = at;
      return true;
    }
    const uint16_t next = following(record, at);
    if (next == kNoUnit || !ends_by(slot_at(record, next), unit.offset)) return false;
    at = next;
  }
}

void link_aside(Record *record, uint32_t index) {
  const uint16_t link = link_of(index);
  WriterSlot &unit = record->mine[index];
  unit.before = kNoUnit;
  unit.after = record->aside_first;
  if (record->aside_first != kNoUnit) slot_at(record, record->aside_first).before = link;
  record->aside_first = link;
  unit.place = kAside;
}

}  // namespace

void order_put_elsewhere(Record *record, uint32_t index) {
  uint16_t before;
  if (search_place(record, record->mine[index], &before)) {
    link_behind(record, before, index);
  } else {
    link_aside(record, index);
  }
}

}  // namespace vexo::ringbuffer
