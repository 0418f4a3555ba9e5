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
// No lock: a get reads the unit's fields between its load of the slot word and its
// compare-and-swap adding the hold, and the swap succeeds only if the word has not changed
// since, so the fields are those of the unit the word describes (the writer claims the
// word before it rewrites them, record.h). The newest unit is the one `published` names;
// the push stores it only after its callbacks, so a reader meets no unit earlier.
//
// Lock: the buffer's own mutex, only to see whether there are latest-unit callbacks when
// the newest unit is missing; their walk takes the registry lock on its own
// (callbacks.cpp).

#include "ringbuffer/claim.h"

namespace vexo::ringbuffer {
namespace {

bool describes(uint64_t word, uint32_t seq) {
  return (word & (kSeqMask | kValidBit)) == (seq | kValidBit);
}
bool full(uint64_t word) { return holds_in(word) == kMostHolds; }

// Adds a hold to slot index if its word is still seen, and fills unit; false, with seen
// updated, when the word has changed.
bool take_hold(Record *record, uint16_t index, uint64_t *seen, ringbuffer_unit *unit) {
  Slot &slot = record->slots[index];
  const uint32_t offset = load_field(slot.offset);
  const uint32_t len = load_field(slot.len);
  const uint32_t timestamp = load_field(slot.timestamp);
  // Release: the fields are read before the hold lands, so before any claim that
  // follows it.
  if (!word_of_slot(slot).compare_exchange_strong(
          *seen, *seen + kOneHold, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return false;
  }
  unit->len = len;
  unit->addr = record->data + offset;
  unit->timestamp = timestamp;
  unit->index = index;
  return true;
}

// A put that met a claim or another reader's swap. A second put of one unit must not wrap
// the count into a hold nobody owns.
[[gnu::noinline]] void put_the_long_way(Slot &slot) {
  uint64_t seen = settled(slot);
  while (holds_in(seen) != 0 &&
         !word_of_slot(slot).compare_exchange_weak(seen, seen - kOneHold, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
    if (claimed(seen)) seen = wait_for_let_go(slot);
  }
}

uint64_t newest_of(Record *record) {
  return published_word(record).load(std::memory_order_acquire);
}

// The next unit when the first look at its slot did not give it. While the slot holds the
// expected unit, the cursor's unit cannot be the newest (that unit was pushed after it), so
// only a miss needs `published`; and a miss is checked again after `published` has been
// read, since a push in between would otherwise turn "nothing new" into "overtaken".
[[gnu::noinline]] int next_the_long_way(Record *record, ringbuffer_reader *reader, uint16_t index,
                                        ringbuffer_unit *unit) {
  const uint32_t expected = next_seq(reader->seq);
  bool newest_seen = false;
  for (;;) {
    uint64_t seen = settled(record->slots[index]);
    if (describes(seen, expected) && !full(seen)) {
      if (!take_hold(record, index, &seen, unit)) continue;
      reader->index = index;
      reader->seq = expected;
      return 0;
    }
    if (newest_seen) return RINGBUFFER_ERR_UNAVAILABLE;
    if (reader->seq == seq_in(newest_of(record))) return RINGBUFFER_ERR_NO_NEW;
    newest_seen = true;
  }
}

bool gone(Record *record) { return alive_of(record).load(std::memory_order_relaxed) == 0; }

}  // namespace
}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" {

VEXO_API int ringbuffer_get_latest_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  if (gone(record)) return RINGBUFFER_ERR_DESTROYED;
  for (;;) {
    const uint64_t newest = newest_of(record);
    const uint16_t index = index_in(newest);
    uint64_t seen = settled(record->slots[index]);
    // Reused since: a newer unit has been published.
    if (seq_in(seen) != seq_in(newest)) continue;
    if (valid_in(seen) && !full(seen)) {
      if (!take_hold(record, index, &seen, unit)) continue;
      reader->index = index;
      reader->seq = seq_in(newest);
      return 0;
    }
    // The answer holds for a moment at which this was still the newest unit.
    if (newest_of(record) != newest) continue;
    if (!valid_in(seen)) {
      pthread_mutex_lock(&record->lock);
      const bool any_callbacks = record->latest_cbs.next != &record->latest_cbs;
      pthread_mutex_unlock(&record->lock);
      // The walk may end with the buffer freed: nothing here touches it afterwards.
      if (any_callbacks) run_latest_callbacks(record);
    }
    return RINGBUFFER_ERR_UNAVAILABLE;
  }
}

VEXO_API int ringbuffer_get_next_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  if (gone(record)) [[unlikely]]
    return RINGBUFFER_ERR_DESTROYED;
  if (reader->index >= record->count) [[unlikely]]
    return RINGBUFFER_ERR_PARAM;
  const uint16_t index = reader->index + 1u == record->count ? 0 : reader->index + 1;
  const uint32_t expected = next_seq(reader->seq);
  // Anything but an unclaimed word describing the expected unit goes the long way.
  uint64_t seen = word_of_slot(record->slots[index]).load(std::memory_order_acquire);
  if ((seen & (kSeqMask | kValidBit | kClaimBit)) == (expected | kValidBit) && !full(seen) &&
      take_hold(record, index, &seen, unit)) [[likely]] {
    reader->index = index;
    reader->seq = expected;
    return 0;
  }
  return next_the_long_way(record, reader, index, unit);
}

VEXO_API int ringbuffer_get_current_unit(ringbuffer_reader *reader, ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  if (gone(record)) return RINGBUFFER_ERR_DESTROYED;
  if (reader->index >= record->count) return RINGBUFFER_ERR_PARAM;
  for (;;) {
    uint64_t seen = settled(record->slots[reader->index]);
    if (!describes(seen, reader->seq) || full(seen)) return RINGBUFFER_ERR_UNAVAILABLE;
    if (take_hold(record, reader->index, &seen, unit)) return 0;
  }
}

VEXO_API int ringbuffer_put_unit(ringbuffer_reader *reader, const ringbuffer_unit *unit) {
  if (reader == nullptr || unit == nullptr || reader->rb == nullptr) return RINGBUFFER_ERR_PARAM;
  Record *record = record_of(reader->rb);
  if (unit->index >= record->count) return RINGBUFFER_ERR_PARAM;
  Slot &slot = record->slots[unit->index];
  uint64_t seen = word_of_slot(slot).load(std::memory_order_relaxed);
  // Release: the reader is done with the bytes before the writer may cover them.
  if (!claimed(seen) && holds_in(seen) != 0 &&
      word_of_slot(slot).compare_exchange_strong(seen, seen - kOneHold, std::memory_order_release))
      [[likely]] {
    return 0;
  }
  put_the_long_way(slot);
  return 0;
}

}  // extern "C"
