// ringbuffer/record.h: the buffer record, its slots and callback entries (private to
// ringbuffer/).
//
// One allocation holds the record followed directly by its slots; the data area is a
// second allocation. A slot describes one pushed unit; holds belong to the slot, so they
// stay when the slot is reused. Every valid slot is also linked into the unit order
// (unit_order.h), which lets a reservation meet only the units its space touches.
//
// Locks: ringbuffer_registry_lock guards the registry list, every record's `attached`, and
// the writes of `alive`. Each record's `lock` guards its slots, `latest`, both callback
// lists and every field of their entries. No code holds both locks. `alive` is read under
// the record's lock while destroy writes it under the registry lock, so both sides reach it
// atomically (alive_of).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include <vexo/list.h>
#include <vexo/ringbuffer.h>

#include "core/list_walk.h"
#include "core/lock.h"

namespace vexo::ringbuffer {

// Sequence numbers run modulo 2^31 - 1: after 2147483646 comes 0.
constexpr uint32_t kSeqModulus = 0x7FFFFFFFu;
constexpr uint32_t next_seq(uint32_t seq) {
  return seq + 1 < kSeqModulus ? seq + 1 : (seq + 1) % kSeqModulus;
}

constexpr uint32_t kMaxCount = 0xFFFFu;

// Eight-byte aligned, so that a slot is 32 bytes and finding one by index is a shift.
struct alignas(8) Slot {
  uint16_t valid;  // 1: a pushed unit whose bytes are intact
  uint16_t holds;  // readers' holds on this slot
  uint32_t offset;
  uint32_t len;
  uint32_t seq;
  uint32_t timestamp;
  // Place in the unit order: the neighbours' slot indexes (kNoUnit of unit_order.h for
  // none).
  uint16_t before;
  uint16_t after;
  uint8_t place;  // a Place of unit_order.h

  // In 64 bits: a unit pushed with a bad descriptor may end past 2^32.
  uint64_t end() const { return uint64_t{offset} + len; }
};

// A registered callback. A removed entry has no function; it stays linked, skipped by
// walks, while a latest-unit walk is still running it (`running`), and is freed by the
// remover, or by the last walk to let go of it when the remover did not wait (`orphaned`).
struct CallbackEntry {
  list_head node;  // its list's link (core/list_walk.h)
  ringbuffer_callback fn;
  void *arg;
  uint32_t running;  // latest-unit walks that have started or are about to start fn
  bool orphaned;
};

struct Record {
  // First: every call takes it, and there its address is the record's, which saves each
  // call a register.
  pthread_mutex_t lock;
  list_head node;  // the registry's link (core/list_walk.h)
  uint8_t *data;
  uint32_t size;
  list_head push_cbs;
  list_head latest_cbs;
  int32_t key;
  int32_t attached;
  uint16_t latest;
  uint16_t count;
  uint16_t alive;
  pthread_cond_t walk_done;  // signalled when a latest-unit walk lets go of a removed entry
  // The unit order (unit_order.h): slot indexes, kNoUnit for none.
  uint16_t order_first;
  uint16_t order_last;
  uint16_t aside_first;
  // Where the last reservation's space lies in the order, for the push that follows it:
  // behind the unit space_after (kNoUnit: at the front). It stays a unit of the order.
  uint16_t space_after;
  Slot slots[];  // `count` of them, in the same allocation
};

inline std::atomic_ref<uint16_t> alive_of(Record *record) {
  return std::atomic_ref<uint16_t>(record->alive);
}

inline Record *record_of(::ringbuffer *rb) { return reinterpret_cast<Record *>(rb); }
inline ::ringbuffer *handle_of(Record *record) { return reinterpret_cast<::ringbuffer *>(record); }
inline CallbackEntry *entry_of(list_head *link) { return core::entry_of<CallbackEntry>(link); }

using core::Locked;

// Releases the record's memory; the caller has made sure nobody uses it any more.
void free_record(Record *record);

// Calls the latest-unit callbacks, newest first, with the record's lock released around
// each call. Entered and left without the lock; the caller's reader is attached.
void run_latest_callbacks(Record *record);

// Counts one more reader attached, and one fewer: the last of a destroyed buffer frees it.
// Each takes the registry lock.
void pin_record(Record *record);
void unpin_record(Record *record);

// Calls the push callbacks, newest first, with the record's lock held.
inline void run_push_callbacks(Record *record) {
  core::for_each_entry<CallbackEntry>(record->push_cbs,
                                      [](const CallbackEntry *entry) { entry->fn(entry->arg); });
}

}  // namespace vexo::ringbuffer
