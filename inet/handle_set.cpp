// inet/handle_set.cpp: the open-addressing set of live handles (see inet/handle_set.h).
//
// Lock: the caller holds the lock of the set (inet/handle_set.h).

#include "inet/handle_set.h"

#include "core/alloc.h"

namespace vexo::inet {
namespace {

constexpr uint32_t kFirstBits = 4;

uint32_t value_of(int handle) { return static_cast<uint32_t>(handle) + 1; }

}  // namespace

// Fibonacci hashing: the top bits of the product spread nearby handles over the table.
uint32_t HandleSet::home(uint32_t slot_value) const {
  return (slot_value * 0x9E3779B1u) >> (32 - bits_);
}

void HandleSet::place(uint32_t slot_value) {
  const uint32_t mask = (1u << bits_) - 1;
  uint32_t slot = home(slot_value);
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = slot_value;
}

bool HandleSet::grow() {
  const uint32_t old_bits = bits_;
  uint32_t *const old_slots = slots_;
  const uint32_t new_bits = old_slots == nullptr ? kFirstBits : old_bits + 1;
  auto *new_slots =
      static_cast<uint32_t *>(core::allocate_zeroed((size_t{1} << new_bits) * sizeof(uint32_t)));
  if (new_slots == nullptr) return false;
  slots_ = new_slots;
  bits_ = new_bits;
  if (old_slots != nullptr) {
    for (uint32_t slot = 0; slot < (1u << old_bits); ++slot) {
      if (old_slots[slot] != 0) place(old_slots[slot]);
    }
    core::release(old_slots);
  }
  return true;
}

bool HandleSet::insert_if_absent(int handle) {
  const uint32_t wanted = value_of(handle);
  const uint32_t mask = (1u << bits_) - 1;
  uint32_t slot = home(wanted);
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (slots_[slot] == wanted) return false;
  }
  slots_[slot] = wanted;
  ++count_;
  return true;
}

void HandleSet::erase(int handle) {
  const uint32_t wanted = value_of(handle);
  const uint32_t mask = (1u << bits_) - 1;
  uint32_t gap = home(wanted);
  while (slots_[gap] != wanted) gap = (gap + 1) & mask;
  slots_[gap] = 0;
  --count_;
  // Each later member of the run moves into the gap unless its home lies cyclically in
  // (gap, slot]: there a look-up for it would stop at the gap before reaching it.
  for (uint32_t slot = (gap + 1) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const uint32_t from_home = (slot - home(slots_[slot])) & mask;
    const uint32_t from_gap = (slot - gap) & mask;
    if (from_home < from_gap) continue;
    slots_[gap] = slots_[slot];
    slots_[slot] = 0;
    gap = slot;
  }
}

}  // namespace vexo::inet
