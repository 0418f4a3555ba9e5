// ringbuffer/unit_order.cpp: linking pushed units into the byte order of the data area.
//
// A pushed unit normally goes where the reservation before it found room, so the push
// tries that place first and only searches the order from the front when the writer
// pushed something else. A place is taken only when the units on both sides leave the
// unit's range free; a unit that fits nowhere goes aside.
//
// Lock: the buffer's own mutex, held by the push and the reservation that call in here.

#include "ringbuffer/unit_order.h"

namespace vexo::ringbuffer {
namespace {

uint16_t following(const Record *record, uint16_t link) {
  return link == kNoUnit ? record->order_first : slot_at(record, link).after;
}

// Whether the unit fits between the unit `before` (kNoUnit: the front) and its follower.
bool fits_behind(const Record *record, uint16_t before, const Slot &unit) {
  const uint16_t next = following(record, before);
  return (before == kNoUnit || ends_by(slot_at(record, before), unit.offset)) &&
         (next == kNoUnit || ends_by(unit, slot_at(record, next).offset));
}

// The unit behind which the unit fits, searched from the front; false when there is none.
// Ends never decrease along the order, so once a unit ends past the new unit's start no
// later place can take it.
bool search_place(const Record *record, const Slot &unit, uint16_t *before) {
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

void link_behind(Record *record, uint16_t before, uint32_t index) {
  const uint16_t link = link_of(index);
  Slot &unit = record->slots[index];
  const uint16_t next = following(record, before);
  unit.before = before;
  unit.after = next;
  (before == kNoUnit ? record->order_first : slot_at(record, before).after) = link;
  (next == kNoUnit ? record->order_last : slot_at(record, next).before) = link;
  unit.place = kInOrder;
}

void link_aside(Record *record, uint32_t index) {
  const uint16_t link = link_of(index);
  Slot &unit = record->slots[index];
  unit.before = kNoUnit;
  unit.after = record->aside_first;
  if (record->aside_first != kNoUnit) slot_at(record, record->aside_first).before = link;
  record->aside_first = link;
  unit.place = kAside;
}

}  // namespace

void order_put_in(Record *record, uint32_t index) {
  const Slot &unit = record->slots[index];
  uint16_t before = record->space_after;
  if (fits_behind(record, before, unit) || search_place(record, unit, &before)) {
    link_behind(record, before, index);
  } else {
    link_aside(record, index);
  }
}

}  // namespace vexo::ringbuffer
