// ringbuffer/claim.h: the writer's claim on a slot word, and readers waiting for it to go
// (private to ringbuffer/).
//
// The writer sets a slot word's claim bit by compare-and-swap, keeping whatever readers
// had made of it, and from then on the word is its own: gets and puts see the bit and wait
// until the writer stores the word back without it. A claim lasts a few stores (and a
// push's callbacks); readers spin briefly, then yield the processor to the writer.
//
// Lock: none; the claim bit is the lock on one slot word.
#pragma once

#include <sched.h>

#include "ringbuffer/record.h"

namespace vexo::ringbuffer {

// Claims the slot's word and returns it, claim bit included; nobody else changes it now.
// Acquire: what readers did before their last swap on the word (reading the unit's bytes,
// its fields) happens before everything the writer does next.
// seen: the word as last read, if the caller has read it.
inline uint64_t claim(Slot &slot, uint64_t seen) {
  std::atomic_ref<uint64_t> word = word_of_slot(slot);
  while (!word.compare_exchange_weak(seen, seen | kClaimBit, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
  }
  return seen | kClaimBit;
}
inline uint64_t claim(Slot &slot) { return claim(slot, peek(slot)); }

// Lets go of a claimed word, storing value (without its claim bit).
inline void let_go(Slot &slot, uint64_t value) {
  word_of_slot(slot).store(value & ~kClaimBit, std::memory_order_release);
}

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Waits until the writer has let go of the slot's word, and returns it.
[[gnu::noinline, gnu::cold]] inline uint64_t wait_for_let_go(Slot &slot) {
  constexpr int kSpinsBeforeYield = 64;
  std::atomic_ref<uint64_t> word = word_of_slot(slot);
  uint64_t seen = word.load(std::memory_order_acquire);
  for (int spins = 0; claimed(seen); seen = word.load(std::memory_order_acquire)) {
    if (spins < kSpinsBeforeYield) {
      ++spins;
      pause_briefly();
    } else {
      sched_yield();
    }
  }
  return seen;
}

// The slot's word as soon as no claim is on it.
inline uint64_t settled(Slot &slot) {
  const uint64_t seen = word_of_slot(slot).load(std::memory_order_acquire);
  if (!claimed(seen)) [[likely]]
    return seen;
  return wait_for_let_go(slot);
}

}  // namespace vexo::ringbuffer
