// ringbuffer/push.cpp: publishing the unit the writer has just written.
//
// A push fills the slot after the newest one, whatever it held before: the slot's holds
// stay, because holds belong to the slot. The unit takes the slot's place in the unit
// order, normally where the reservation before it found room. The push callbacks then run while the
// lock is still held, so they see the new unit as the newest and must not call back into the
// buffer.
//
// Lock: the buffer's own mutex, for the slot update and the callbacks.

#include <time.h>

#include "ringbuffer/unit_order.h"

using namespace vexo::ringbuffer;

extern "C" VEXO_API void ringbuffer_push_unit(ringbuffer *rb, const ringbuffer_space *space) {
  if (rb == nullptr || space == nullptr) return;
  Record *record = record_of(rb);
  Locked lock(&record->lock);
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  const uint16_t index = static_cast<uint16_t>((record->latest + 1u) % record->count);
  Slot &slot = record->slots[index];
  order_take_out(record, index);
  slot.offset = space->offset;
  slot.len = space->len;
  slot.valid = 1;
  slot.seq = next_seq(record->slots[record->latest].seq);
  slot.timestamp = now;
  order_put_in(record, index);
  record->latest = index;
  run_push_callbacks(record);
}
