// ringbuffer/push.cpp: publishing the unit the writer has just written.
//
// A push fills the slot after the newest one, whatever it held before: the slot's holds
// stay, because holds belong to the slot. The unit takes the slot's place in the unit
// order, normally where the reservation before it found room. The writer claims the slot
// first (claim.h), so no reader sees it half rewritten, and keeps the claim until the
// unit is published: the push callbacks run first, and only then does `published` name
// the new unit, so no reader meets it before they have returned. They run under the
// buffer's lock, so they must not call back into the buffer.
//
// Lock: the buffer's own mutex, for the push callbacks only, and only when there are any.

#include <time.h>

#include "ringbuffer/claim.h"
#include "ringbuffer/unit_order.h"

using namespace vexo::ringbuffer;

extern "C" VEXO_API void ringbuffer_push_unit(ringbuffer *rb, const ringbuffer_space *space) {
  if (rb == nullptr || space == nullptr) return;
  Record *record = record_of(rb);
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // The slot after the newest, without a division (the camera's processor has none).
  const unsigned next = record->latest + 1u;
  const uint16_t index = static_cast<uint16_t>(next == record->count ? 0 : next);
  // The newest sequence number from `published`, which readers only read: the newest
  // slot's word is where they are busy.
  const uint32_t seq = next_seq(seq_in(published_word(record).load(std::memory_order_relaxed)));
  Slot &slot = record->slots[index];
  WriterSlot &mine = record->mine[index];
  const uint64_t before = claim(slot);
  order_take_out(record, index);
  mine.offset = space->offset;
  mine.len = space->len;
  store_field(slot.offset, space->offset);
  store_field(slot.len, space->len);
  store_field(slot.timestamp, now);
  order_put_in(record, index);
  record->latest = index;
  if (push_callbacks_of(record).load(std::memory_order_acquire) != 0) {
    Locked lock(&record->lock);
    run_push_callbacks(record);
  }
  published_word(record).store(published_of(index, seq), std::memory_order_release);
  let_go(slot, word_of(seq, true, holds_in(before)));
}
