// ringbuffer/reader.cpp: readers taking units through their cursors and putting them back.
//
// A cursor remembers the slot and the sequence number of its unit. A slot still describes
// that unit only while it carries the same sequence number and is valid; otherwise the
// writer has overtaken the reader, by reusing the slot or by covering the bytes, and the
// reader is told so instead of being handed bytes that may have changed. Every successful
// get adds a hold on the slot it returns, every put removes one; a slot that has as many
// holds as its 16-bit count reaches takes no more (the count must never wrap to 0, which
// would let the writer cover a unit still held).
//
// Lock: the buffer's own mutex, for the slot bookkeeping; released before the latest-unit
// callbacks run, whose walk takes the registry lock on its own (callbacks.cpp).

#include "ringbuffer/record.h"

namespace vexo::ringbuffer {
namespace {

void hand_out(Record *record, uint16_t index, ringbuffer_unit *unit) {
  Slot &slot = record->slots[index];
  ++slot.holds;
  unit->len = slot.len;
  unit->addr = record->data + slot.offset;
  unit->timestamp = slot.timestamp;
  unit->index = index;
}

bool describes(const Slot &slot, uint32_t seq) { return slot.valid && slot.seq == seq; }

constexpr uint16_t kMostHolds = 0xFFFF;
bool full(const Slot &slot) { return slot.holds == kMostHolds; }

}  // namespace
}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" {

VEXO_API int ringbuffer_get_latest_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  pthread_mutex_lock(&record->lock);
  if (alive_of(record).load() == 0) {
    pthread_mutex_unlock(&record->lock);
    return RINGBUFFER_ERR_DESTROYED;
  }
  const uint16_t index = record->latest;
  if (!record->slots[index].valid) {
    const bool any_callbacks = record->latest_cbs.next != &record->latest_cbs;
    pthread_mutex_unlock(&record->lock);
    if (any_callbacks) run_latest_callbacks(record);
    return RINGBUFFER_ERR_UNAVAILABLE;
  }
  if (full(record->slots[index])) {
    pthread_mutex_unlock(&record->lock);
    return RINGBUFFER_ERR_UNAVAILABLE;
  }
  hand_out(record, index, unit);
  reader->index = index;
  reader->seq = record->slots[index].seq;
  pthread_mutex_unlock(&record->lock);
  return 0;
}

VEXO_API int ringbuffer_get_next_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  Locked lock(&record->lock);
  if (alive_of(record).load() == 0) [[unlikely]]
    return RINGBUFFER_ERR_DESTROYED;
  if (reader->index >= record->count) [[unlikely]]
    return RINGBUFFER_ERR_PARAM;
  if (reader->seq == record->slots[record->latest].seq) return RINGBUFFER_ERR_NO_NEW;
  const uint16_t index = static_cast<uint16_t>((reader->index + 1u) % record->count);
  const uint32_t expected = next_seq(reader->seq);
  const Slot &slot = record->slots[index];
  if (!describes(slot, expected) || full(slot)) [[unlikely]]
    return RINGBUFFER_ERR_UNAVAILABLE;
  hand_out(record, index, unit);
  reader->index = index;
  reader->seq = expected;
  return 0;
}

VEXO_API int ringbuffer_get_current_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  Locked lock(&record->lock);
  if (alive_of(record).load() == 0) return RINGBUFFER_ERR_DESTROYED;
  if (reader->index >= record->count) return RINGBUFFER_ERR_PARAM;
  const Slot &slot = record->slots[reader->index];
  if (!describes(slot, reader->seq) || full(slot)) return RINGBUFFER_ERR_UNAVAILABLE;
  hand_out(record, reader->index, unit);
  return 0;
}

VEXO_API int ringbuffer_put_unit(ringbuffer_reader *reader, const ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  if (unit->index >= record->count) return RINGBUFFER_ERR_PARAM;
  Slot &slot = record->slots[unit->index];
  Locked lock(&record->lock);
  // A second put of one unit must not wrap the count into a hold nobody owns.
  slot.holds -= slot.holds != 0;
  return 0;
}

}  // extern "C"
