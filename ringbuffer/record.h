// ringbuffer/record.h: the buffer record, its slots and callback entries (private to
// ringbuffer/).
//
// One allocation holds the record followed by its slots; the data area is a second
// allocation. A slot describes one pushed unit; holds belong to the slot, so they
// stay when the slot is reused. Every valid slot is also linked into the unit order
// (unit_order.h), which lets a reservation meet only the units its space touches.
//
// The one idea that lets readers go without a lock: everything a reader checks or changes
// in a slot (sequence number, valid flag, holds) lives in one 64-bit word, changed only by
// compare-and-swap, and the writer claims a slot's word (sets its claim bit) before it
// changes anything else in the slot. A claimed word belongs to the writer alone: gets and
// puts wait until the claim is let go, so the writer decides on words nobody can change
// under it, and a reader never sees a slot half rewritten. The newest unit's index and
// sequence number are one more word (`published`), stored by the push after its
// callbacks have returned.
//
// Locks: ringbuffer_registry_lock guards the registry list, every record's `attached`, and
// the writes of `alive`. Each record's `lock` guards both callback lists and every field
// of their entries; the push takes it only to run the push callbacks, and a get of the
// newest unit only to run the latest-unit callbacks. The slots, `latest` and the unit
// order are the writer's (reservations and pushes of one thread), shared with readers only
// through the slot words and `published`. No code holds both locks. `alive` is read
// without a lock while destroy writes it under the registry lock, so both sides reach it
// atomically (alive_of).
#pragma once

#include <pthread.h>
#include <stddef.h>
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

// The slot word: bits 0-30 the sequence number, bit 31 valid, bits 32-47 holds, bit 48
// claimed by the writer.
constexpr uint64_t kSeqMask = 0x7FFFFFFFu;
constexpr uint64_t kValidBit = uint64_t{1} << 31;
constexpr int kHoldsShift = 32;
constexpr uint64_t kOneHold = uint64_t{1} << kHoldsShift;
constexpr uint64_t kClaimBit = uint64_t{1} << 48;
constexpr uint16_t kMostHolds = 0xFFFF;

constexpr uint32_t seq_in(uint64_t word) { return static_cast<uint32_t>(word & kSeqMask); }
constexpr bool valid_in(uint64_t word) { return (word & kValidBit) != 0; }
constexpr uint16_t holds_in(uint64_t word) { return static_cast<uint16_t>(word >> kHoldsShift); }
constexpr bool claimed(uint64_t word) { return (word & kClaimBit) != 0; }
constexpr uint64_t word_of(uint32_t seq, bool valid, uint16_t holds) {
  return seq | (valid ? kValidBit : 0) | uint64_t{holds} << kHoldsShift;
}

// `published`: bits 0-30 the newest unit's sequence number, bits 32-47 its slot index.
constexpr uint64_t published_of(uint16_t index, uint32_t seq) {
  return seq | uint64_t{index} << 32;
}
constexpr uint16_t index_in(uint64_t published) { return static_cast<uint16_t>(published >> 32); }

// Without these, readers would need a lock after all (or libatomic's).
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free &&
              std::atomic_ref<uint64_t>::required_alignment <= alignof(uint64_t));

// What readers share with the writer, a cache line each: readers change one slot's word
// while the writer claims the next.
struct alignas(64) Slot {
  uint64_t word;  // reached only through word_of_slot
  // The unit: written by the writer while it holds the slot's claim, read by readers
  // between their load of the word and their compare-and-swap on it.
  uint32_t offset;
  uint32_t len;
  uint32_t timestamp;
};

// The writer's own copy of a slot's unit and its place in the unit order, in an array of
// its own: the writer's walks never touch the lines that readers are changing.
struct WriterSlot {
  uint32_t offset;
  uint32_t len;
  // The neighbours' slot indexes in the unit order (kNoUnit of unit_order.h for none).
  uint16_t before;
  uint16_t after;
  // The next slot claimed by the reservation under way (kNoUnit of unit_order.h: none).
  uint16_t claimed_next;
  uint8_t place;  // a Place of unit_order.h

  // In 64 bits: a unit pushed with a bad descriptor may end past 2^32.
  uint64_t end() const { return uint64_t{offset} + len; }
};

inline std::atomic_ref<uint64_t> word_of_slot(Slot &slot) {
  return std::atomic_ref<uint64_t>(slot.word);
}
// The word as the writer sees it: only readers change it besides the writer, and never
// its sequence number or valid flag.
inline uint64_t peek(const Slot &slot) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t &>(slot.word))
      .load(std::memory_order_relaxed);
}
// A unit field that readers read while the writer may be changing it.
inline uint32_t load_field(const uint32_t &field) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(field)).load(std::memory_order_relaxed);
}
inline void store_field(uint32_t &field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_relaxed);
}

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

constexpr size_t kCacheLine = 64;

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
  uint32_t push_callbacks;  // entries on push_cbs, read without the lock by the push
  uint16_t count;
  uint16_t alive;
  pthread_cond_t walk_done;  // signalled when a latest-unit walk lets go of a removed entry
  // In the same allocation, behind the writer's slots, on cache lines of their own, since
  // the writer and every reader change them: `published`, then the `count` slots.
  uint64_t *published;  // reached only through published_word
  Slot *slots;
  // The writer's own fields, a cache line away from those that readers read.
  uint8_t apart[kCacheLine];
  uint16_t latest;
  // The unit order (unit_order.h): slot indexes, kNoUnit for none.
  uint16_t order_first;
  uint16_t order_last;
  uint16_t aside_first;
  // Where the last reservation's space lies in the order, for the push that follows it:
  // behind the unit space_after (kNoUnit: at the front). It stays a unit of the order.
  uint16_t space_after;
  uint16_t claimed_first;  // the slots the reservation under way has claimed (claimed_next)
  WriterSlot mine[];       // `count` of them, in the same allocation
};

// Bytes to allocate for a record with count slots, and where its shared words go: behind
// the writer's slots, from the next cache line on.
inline size_t record_bytes(uint32_t count) {
  return sizeof(Record) + count * sizeof(WriterSlot) + (kCacheLine - 1) + kCacheLine +
         count * sizeof(Slot);
}
inline void place_shared_words(Record *record, uint32_t count) {
  const uintptr_t end = reinterpret_cast<uintptr_t>(record->mine + count);
  auto *line = reinterpret_cast<uint8_t *>((end + kCacheLine - 1) & ~uintptr_t{kCacheLine - 1});
  record->published = reinterpret_cast<uint64_t *>(line);
  record->slots = reinterpret_cast<Slot *>(line + kCacheLine);
}

inline std::atomic_ref<uint16_t> alive_of(Record *record) {
  return std::atomic_ref<uint16_t>(record->alive);
}

inline std::atomic_ref<uint64_t> published_word(Record *record) {
  return std::atomic_ref<uint64_t>(*record->published);
}
inline std::atomic_ref<uint32_t> push_callbacks_of(Record *record) {
  return std::atomic_ref<uint32_t>(record->push_callbacks);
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
