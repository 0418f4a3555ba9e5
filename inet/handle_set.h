// inet/handle_set.h: the handles of one list's entries, answering "is this handle taken".
//
// Open addressing with linear probing over a power-of-two table that is never more than
// half full, so a look-up meets a free slot within a few steps. A slot holds handle + 1
// (handles are never negative), so a table fresh from allocate_zeroed is empty. Removal moves later
// members of the same run back into the gap, so no slot is ever marked dead and look-ups
// never slow down as entries come and go.
//
// Lock: none of its own; the sockets' set is guarded by the loop's lock, the timers' set
// by the intake lock (inet/loop_state.h).
#pragma once

#include <stdint.h>

namespace vexo::inet {

class HandleSet {
 public:
  // Makes room for one more handle. False, with the set unchanged, when a larger table
  // cannot be allocated.
  bool reserve_one() {
    if (slots_ != nullptr && (count_ + 1) * 2 <= (1u << bits_)) return true;
    return grow();
  }
  // Adds the handle unless it is a member already; true if it was added. reserve_one()
  // must have made room for it.
  bool insert_if_absent(int handle);
  // Removes a member.
  void erase(int handle);

 private:
  bool grow();
  uint32_t home(uint32_t slot_value) const;
  void place(uint32_t slot_value);

  uint32_t *slots_ = nullptr;
  uint32_t bits_ = 0;  // the table holds 1 << bits_ slots once allocated
  uint32_t count_ = 0;
};

}  // namespace vexo::inet
