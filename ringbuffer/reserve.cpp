// ringbuffer/reserve.cpp: finding room for the writer's next unit.
//
// Units never wrap around the end of the data area. A reservation starts where the newest
// unit ends and walks forward past every unit a reader still holds; if that runs off the end
// twice, there is no room. Ends are computed in 64 bits, so a unit pushed with a bad
// descriptor cannot send the walk backwards: a held unit that ends past the data area sends
// it to the wrap, and every move lands strictly behind the start it leaves, so the walk
// ends. A unit of length 0 has no bytes to keep, so a hold on it never moves the walk (it
// would not move it forward either). Nothing is recorded until the push, so asking twice
// gives the same space; only the units the granted space covers lose their validity.
//
// The walk follows the unit order (unit_order.h): the units a space meets are neighbours
// there, and the held unit the space moves behind is followed by the units the next space
// meets, so a reservation touches only the units in its way and those it covers, plus any
// units set aside. Which held unit the walk moves behind first does not change where it
// ends: it ends at the first start, among the first candidate and the ends of held units,
// whose run meets no held unit.
//
// Readers may add and remove holds while the walk runs, so it claims (claim.h) every unit
// before it looks at its holds, and keeps every claim until the walk is over: the room it
// grants is then the one the units had at one moment, the moment of its last claim, and no
// get can take a hold on a unit it covers. A walk that finds no room lets go of its claims
// with every unit as it was.
//
// The usual reservation needs no claims at all: behind the newest unit, with at most one
// unit in its way, one compare-and-swap on that unit's word both checks that no reader
// holds it and takes its validity (take_room_behind_newest).
//
// Lock: none; claims on the slots it meets.

#include "ringbuffer/claim.h"
#include "ringbuffer/unit_order.h"

namespace vexo::ringbuffer {
namespace {

// Claims the unit `link` for the reservation under way, once, and returns its word, which
// stays as it is until let_go_claims.
uint64_t claim_for_walk(Record *record, uint16_t link) {
  Slot &slot = record->slots[link];
  const uint64_t word = peek(slot);
  if (claimed(word)) return word;  // only this walk's claims are left outside a push
  slot_at(record, link).claimed_next = record->claimed_first;
  record->claimed_first = link;
  return claim(slot, word);
}

void let_go_claims(Record *record) {
  for (uint16_t link = record->claimed_first; link != kNoUnit;) {
    Slot &slot = record->slots[link];
    let_go(slot, peek(slot));
    link = slot_at(record, link).claimed_next;
  }
  record->claimed_first = kNoUnit;
}

bool keeps_writer_off(Record *record, uint16_t link) {
  return slot_at(record, link).len != 0 && holds_in(claim_for_walk(record, link)) != 0;
}

// The first unit of the order, from link on, that reaches past from.
uint16_t seek(const Record *record, uint16_t link, uint64_t from) {
  while (link != kNoUnit && !reaches(slot_at(record, link), from)) {
    link = slot_at(record, link).after;
  }
  return link;
}

// The first unit of the order that reaches past the first candidate. Right behind the
// newest unit when the candidate is its end: no unit before it reaches further, except
// units of length 0 at the very same offset when the newest unit is one of them.
uint16_t first_met(const Record *record, uint64_t candidate) {
  const uint16_t newest = record->latest;
  const WriterSlot &latest = slot_at(record, newest);
  if (latest.place != kInOrder || latest.end() != candidate) {
    return seek(record, record->order_first, candidate);
  }
  if (latest.len != 0) return latest.after;
  uint16_t link = newest;
  while (slot_at(record, link).before != kNoUnit &&
         reaches(slot_at(record, slot_at(record, link).before), candidate)) {
    link = slot_at(record, link).before;
  }
  return link;
}

const WriterSlot *held_aside(Record *record, uint64_t from, uint64_t to) {
  for (uint16_t link = record->aside_first; link != kNoUnit; link = slot_at(record, link).after) {
    const WriterSlot &slot = slot_at(record, link);
    if (overlaps(slot, from, to) && keeps_writer_off(record, link)) return &slot;
  }
  return nullptr;
}

// A granted space: its start, and the run of the order it covers, from `first` up to
// (not including) `stop`.
struct Room {
  uint32_t start;
  uint16_t first;
  uint16_t stop;
};

// The room for len bytes, or false when there is none after one wrap.
bool find_room(Record *record, uint32_t len, Room *room) {
  const uint64_t size = record->size;
  // Only an end at or past the data area needs the 64-bit division (a library call on
  // 32-bit ARM).
  const uint64_t end = slot_at(record, record->latest).end();
  uint64_t candidate = end < size ? end : end % size;
  uint16_t first = first_met(record, candidate);
  bool wrapped = false;
  for (;;) {
    // A start past the end (behind a held unit pushed longer than its space) fits nothing.
    if (candidate > size || size - candidate < len) {
      if (wrapped) return false;
      candidate = 0;
      first = record->order_first;
      wrapped = true;
    }
    const uint64_t to = candidate + len;
    uint16_t link = first;
    const WriterSlot *held = nullptr;
    while (link != kNoUnit && starts_before(slot_at(record, link), to)) {
      if (keeps_writer_off(record, link)) {
        held = &slot_at(record, link);
        break;
      }
      link = slot_at(record, link).after;
    }
    if (held) {
      candidate = held->end();
      first = held->after;
      continue;
    }
    if ((held = held_aside(record, candidate, to))) {
      candidate = held->end();
      first = seek(record, first, candidate);
      continue;
    }
    *room = {static_cast<uint32_t>(candidate), first, link};
    return true;
  }
}

// Clears the valid flag of a unit the walk has claimed; readers see it when the claim goes.
void invalidate(Record *record, uint16_t link) {
  const uint64_t word = claim_for_walk(record, link);
  word_of_slot(record->slots[link]).store(word & ~kValidBit, std::memory_order_relaxed);
}

// Invalidates the units the granted space covers: the run of the order, unlinked in one
// step, and any units set aside that it meets.
void cover(Record *record, const Room &room, uint32_t len) {
  const uint16_t before =
      room.first != kNoUnit ? slot_at(record, room.first).before : record->order_last;
  record->space_after = before;
  if (room.first != room.stop) {
    for (uint16_t link = room.first; link != room.stop;) {
      WriterSlot &unit = slot_at(record, link);
      invalidate(record, link);
      link = unit.after;
      mark_unlinked(unit);
    }
    join(record, before, room.stop);
  }
  if (record->aside_first == kNoUnit) [[likely]]
    return;
  const uint64_t to = uint64_t{room.start} + len;
  for (uint16_t link = record->aside_first; link != kNoUnit;) {
    const uint16_t next = slot_at(record, link).after;
    if (overlaps(slot_at(record, link), room.start, to)) {
      invalidate(record, link);
      order_take_out(record, link);
    }
    link = next;
  }
}

// The usual reservation, decided without claims: right behind the newest unit, without a
// wrap, nothing set aside, and at most one unit in the way, of some length, which no reader
// holds. Invalidating that unit is then one compare-and-swap from its unheld word, and the
// swap is the moment the room is decided, as the full walk's last claim is: a get that
// adds a hold first makes the swap fail. False, with every unit as it was, for any other
// reservation; the full walk decides those.
bool take_room_behind_newest(Record *record, uint32_t len, uint32_t *start) {
  if (record->aside_first != kNoUnit) return false;
  const uint16_t newest = record->latest;
  const WriterSlot &latest = slot_at(record, newest);
  const uint64_t from = latest.end();
  if (latest.place != kInOrder || latest.len == 0 || from > record->size ||
      record->size - from < len) {
    return false;
  }
  const uint64_t to = from + len;
  const uint16_t link = latest.after;
  if (link != kNoUnit && starts_before(slot_at(record, link), to)) {
    WriterSlot &unit = slot_at(record, link);
    const uint16_t stop = unit.after;
    if (unit.len == 0 || (stop != kNoUnit && starts_before(slot_at(record, stop), to))) {
      return false;
    }
    Slot &slot = record->slots[link];
    uint64_t word = peek(slot);
    if (holds_in(word) != 0) return false;
    // Acquire, as a claim: the readers' last puts (their reads of the bytes) happen before
    // the writer fills the space.
    if (!word_of_slot(slot).compare_exchange_strong(
            word, word & ~kValidBit, std::memory_order_acquire, std::memory_order_relaxed)) {
      return false;
    }
    mark_unlinked(unit);
    join(record, newest, stop);
  }
  record->space_after = newest;
  *start = static_cast<uint32_t>(from);
  return true;
}

// Any other reservation: the full walk; the start of the room, or false when there is none.
// Rare for a writer of units of one size (a wrap, a unit held in the way), so it is built
// for size.
[[gnu::noinline, gnu::cold]] bool take_room_by_walk(Record *record, uint32_t len, uint32_t *start) {
  Room room;
  const bool found = find_room(record, len, &room);
  if (found) {
    cover(record, room, len);
    *start = room.start;
  }
  let_go_claims(record);
  return found;
}

}  // namespace
}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" VEXO_API int ringbuffer_get_empty_buffer(ringbuffer *rb, uint32_t len,
                                                    ringbuffer_space *space) {
  if (rb == nullptr || space == nullptr || len == 0) [[unlikely]]
    return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(rb);
  if (len > record->size) [[unlikely]]
    return RINGBUFFER_ERR_NO_SPACE;
  uint32_t start;
  if (!take_room_behind_newest(record, len, &start) && !take_room_by_walk(record, len, &start)) {
    return RINGBUFFER_ERR_NO_SPACE;
  }
  space->addr = record->data + start;
  space->len = len;
  space->offset = start;
  return 0;
}
