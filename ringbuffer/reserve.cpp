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
// Lock: the buffer's own mutex, held for the scan only; never together with the registry lock.

#include "ringbuffer/record.h"

namespace vexo::ringbuffer {
namespace {

// Whether a slot meets the range [from, to). A slot of length 0 meets it when it lies
// within from..to, both ends included.
bool overlaps(const Slot &slot, uint64_t from, uint64_t to) {
  const uint64_t end = slot.end();
  return (from < end || from <= slot.offset) && (slot.offset < to || end <= to);
}

const Slot *held_in_the_way(const Record *record, uint64_t from, uint64_t to) {
  for (uint32_t i = 0; i < record->count; ++i) {
    const Slot &slot = record->slots[i];
    if (slot.valid && slot.holds != 0 && slot.len != 0 && overlaps(slot, from, to)) return &slot;
  }
  return nullptr;
}

void invalidate_covered(Record *record, uint64_t from, uint64_t to) {
  for (uint32_t i = 0; i < record->count; ++i) {
    if (overlaps(record->slots[i], from, to)) record->slots[i].valid = 0;
  }
}

// The start of a free run of len bytes, or false when there is none after one wrap.
bool find_room(const Record *record, uint32_t len, uint32_t *start) {
  uint64_t candidate = record->slots[record->latest].end() % record->size;
  bool wrapped = false;
  for (;;) {
    // A start past the end (behind a held unit pushed longer than its space) fits nothing.
    if (candidate > record->size || record->size - candidate < len) {
      if (wrapped) return false;
      candidate = 0;
      wrapped = true;
    }
    const Slot *held = held_in_the_way(record, candidate, candidate + len);
    if (!held) break;
    candidate = held->end();
  }
  *start = static_cast<uint32_t>(candidate);
  return true;
}

}  // namespace
}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" VEXO_API int ringbuffer_get_empty_buffer(ringbuffer *rb, uint32_t len,
                                                    ringbuffer_space *space) {
  if (!rb || !space || len == 0) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(rb);
  if (len > record->size) return RINGBUFFER_ERR_NO_SPACE;
  uint32_t start;
  {
    Locked lock(&record->lock);
    if (!find_room(record, len, &start)) return RINGBUFFER_ERR_NO_SPACE;
    invalidate_covered(record, start, uint64_t{start} + len);
  }
  space->addr = record->data + start;
  space->len = len;
  space->offset = start;
  return 0;
}
