// ringbuffer/unit_order.h: the valid units of a buffer, linked in the order of their bytes
// (private to ringbuffer/).
//
// The one idea: when every unit in the order ends at or before the next one starts (a
// point, a unit of length 0, sorts before a unit starting at its offset), the units a
// range meets are one run of neighbours, so a reservation walks only the units in its
// way and never the whole slot array. Units whose descriptors break that rule (they
// overlap a valid unit; only a writer's mistake does this) go to the aside list, which a
// reservation checks in full. A correct writer never puts a unit aside: its reservation
// has just invalidated everything its space covers.
//
// Lock: none; both lists and the links in the slots belong to the writer (reservations
// and pushes run in its one thread).
#pragma once

#include "ringbuffer/record.h"

namespace vexo::ringbuffer {

enum Place : uint8_t { kNowhere = 0, kInOrder = 1, kAside = 2 };

// The link value for no slot: slot indexes stop at 65534.
constexpr uint16_t kNoUnit = 0xFFFF;

inline uint16_t link_of(uint32_t index) { return static_cast<uint16_t>(index); }
inline WriterSlot &slot_at(Record *record, uint16_t link) { return record->mine[link]; }
inline const WriterSlot &slot_at(const Record *record, uint16_t link) { return record->mine[link]; }

// Empty lists, for a new record.
inline void order_init(Record *record) {
  record->order_first = record->order_last = record->aside_first = kNoUnit;
  record->space_after = kNoUnit;
  record->claimed_first = kNoUnit;
}

// Whether a unit in the order may come before a unit that starts at offset.
inline bool ends_by(const WriterSlot &slot, uint64_t offset) { return slot.end() <= offset; }

// Whether the slot meets [from, to): a slot of length 0 meets it when it lies within
// from..to, both ends included.
inline bool overlaps(const WriterSlot &slot, uint64_t from, uint64_t to) {
  const uint64_t end = slot.end();
  return (from < end || from <= slot.offset) && (slot.offset < to || end <= to);
}
// The two halves of that test, which the order keeps monotonic: the units that reach
// past from are a tail of the order, those that start before to are a head of it.
inline bool reaches(const WriterSlot &slot, uint64_t from) {
  return slot.len != 0 ? slot.end() > from : slot.offset >= from;
}
inline bool starts_before(const WriterSlot &slot, uint64_t to) {
  return slot.len != 0 ? slot.offset < to : slot.offset <= to;
}

// The unit that follows the unit `link` in the order (kNoUnit: the first unit).
inline uint16_t following(const Record *record, uint16_t link) {
  return link == kNoUnit ? record->order_first : slot_at(record, link).after;
}

// Whether the unit fits between the unit `before` (kNoUnit: the front) and its follower.
inline bool fits_behind(const Record *record, uint16_t before, const WriterSlot &unit) {
  const uint16_t next = following(record, before);
  return (before == kNoUnit || ends_by(slot_at(record, before), unit.offset)) &&
         (next == kNoUnit || ends_by(unit, slot_at(record, next).offset));
}

// Makes the unit `after` follow the unit `before` in the order; kNoUnit for `before` is
// the front, for `after` the end.
inline void join(Record *record, uint16_t before, uint16_t after) {
  (before == kNoUnit ? record->order_first : slot_at(record, before).after) = after;
  (after == kNoUnit ? record->order_last : slot_at(record, after).before) = before;
}

// Links slot index into the order behind the unit `before` (kNoUnit: at the front).
inline void link_behind(Record *record, uint16_t before, uint32_t index) {
  const uint16_t link = link_of(index);
  const uint16_t next = following(record, before);
  join(record, before, link);
  join(record, link, next);
  record->mine[index].place = kInOrder;
}

// Marks a unit that is in neither list.
inline void mark_unlinked(WriterSlot &unit) {
  unit.before = unit.after = kNoUnit;
  unit.place = kNowhere;
}

// Links the freshly pushed unit in slot index where the order has room for it, searched
// from the front, or aside when it fits nowhere.
void order_put_elsewhere(Record *record, uint32_t index);

// Links the freshly pushed, valid unit in slot index into the order, or aside. It normally
// goes where the reservation before it found room.
inline void order_put_in(Record *record, uint32_t index) {
  if (fits_behind(record, record->space_after, record->mine[index])) {
    link_behind(record, record->space_after, index);
  } else {
    order_put_elsewhere(record, index);
  }
}

// Unlinks slot index from the order or the aside list, if it is in either; the place
// of the reserved space moves to the unit before it.
inline void order_take_out(Record *record, uint32_t index) {
  WriterSlot &unit = record->mine[index];
  if (unit.place == kNowhere) return;
  const uint16_t link = link_of(index);
  if (unit.place == kInOrder) {
    if (record->space_after == link) record->space_after = unit.before;
    join(record, unit.before, unit.after);
  } else {
    (unit.before == kNoUnit ? record->aside_first : slot_at(record, unit.before).after) =
        unit.after;
    if (unit.after != kNoUnit) slot_at(record, unit.after).before = unit.before;
  }
  mark_unlinked(unit);
}

}  // namespace vexo::ringbuffer
