// Reservations through the unit order against a plain scan of every slot per candidate,
// on seeded random sequences of reserves, pushes, gets and puts: with held units, units
// of length 0, reservations never pushed and units pushed with bad descriptors (past the
// area, past 2^32, exactly to 2^32). After every reservation both must agree on the result
// and on the validity of every slot.

#include <random>
#include <vector>

#include "ringbuffer/record.h"
#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

using ringbuffer::Record;
using ringbuffer::Slot;

// Both ranges are half-open, and the second half of each pair matters only for a slot of length 0,
// which also meets a run that merely touches it: offset 20, length 0 meets both 10..20 and 20..30,
// while a unit at 10..20 does not meet 20..30. The end is 64 bits wide because offset + len may
// pass 2^32.
bool plain_overlap(const Slot &slot, uint64_t from, uint64_t to) {
  const uint64_t end = uint64_t{slot.offset} + slot.len;
  return (from < end || from <= slot.offset) && (slot.offset < to || end <= to);
}

struct Outcome {
  int64_t start;  // or the error
  // Expected validity of each slot afterwards, in slot order; a refusal leaves it as it was before
  // the call.
  std::vector<uint16_t> valid;
};

// The reservation as a scan of all slots: from the newest unit's end, move behind the
// first held unit (in slot order) that the run meets, wrap once, then cover.
Outcome plain_reservation(const Record *record, uint32_t len) {
  Outcome out;
  for (uint32_t i = 0; i < record->count; ++i)
    out.valid.push_back(ringbuffer::valid_in(record->slots[i].word));
  const uint64_t size = record->size;
  if (len > size) {
    out.start = RINGBUFFER_ERR_NO_SPACE;
    return out;
  }
  const Slot &latest = record->slots[record->latest];
  // With size 100, a newest unit at 70+20 gives 90 and one at 90+10 gives 0.
  uint64_t candidate = (uint64_t{latest.offset} + latest.len) % size;
  bool wrapped = false;
  for (;;) {
    // A held unit with a bad descriptor can end past the area, and size - candidate would then
    // wrap to a huge unsigned number, so that case is tested first.
    if (candidate > size || size - candidate < len) {
      if (wrapped) {
        out.start = RINGBUFFER_ERR_NO_SPACE;
        return out;
      }
      candidate = 0;
      wrapped = true;
    }
    const Slot *held = nullptr;
    for (uint32_t i = 0; i < record->count && !held; ++i) {
      const Slot &slot = record->slots[i];
      // Skipping length 0 also keeps the loop finite: a held empty unit at the candidate would
      // move it to where it already is. Any other held unit moves it strictly forward.
      if (ringbuffer::valid_in(slot.word) && ringbuffer::holds_in(slot.word) != 0 &&
          slot.len != 0 && plain_overlap(slot, candidate, candidate + len)) {
        held = &slot;
      }
    }
    if (!held) break;
    candidate = uint64_t{held->offset} + held->len;
  }
  // With size 100, len 30, the newest unit at 60+20 and a held one at 0+25, the candidate goes 80,
  // 0, 25, and slots meeting 25..55 lose their validity. Held units of length 0 lose theirs too.
  for (uint32_t i = 0; i < record->count; ++i) {
    if (plain_overlap(record->slots[i], candidate, candidate + len)) out.valid[i] = 0;
  }
  out.start = static_cast<int64_t>(candidate);
  return out;
}

struct Shape {
  uint32_t size;
  uint32_t count;
};
constexpr Shape kShapes[] = {{100, 4}, {64, 1}, {1000, 16}, {300, 40}, {4096, 64}, {20000, 1024}};
constexpr int kReaders = 3;
constexpr size_t kMostHeldEach = 6;

// Drives one buffer and three cursors from one seed. Only reserve() compares; the other operations
// build up the state it is compared on.
class Sequence {
 public:
  Sequence(const Shape &shape, uint32_t seed) : ring_(shape.size, shape.count), random_(seed) {
    for (auto &cursor : cursors_) EXPECT_EQ(ringbuffer_attach(ring_.key, &cursor), 0);
  }
  ~Sequence() {
    for (int r = 0; r < kReaders; ++r) {
      // This body runs before ring_ is destroyed, so holds and cursors are given back while the
      // buffer still exists.
      for (const auto &unit : held_[r]) ringbuffer_put_unit(&cursors_[r], &unit);
      ringbuffer_detach(&cursors_[r]);
    }
  }

  void step() {
    const uint32_t pick = below(100);
    if (pick < 30) {
      reserve();
    } else if (pick < 60) {
      push();
    } else if (pick < 82) {
      get();
    } else {
      put();
    }
  }

 private:
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  uint32_t size() const { return record()->size; }
  Record *record() const { return ringbuffer::record_of(ring_.rb); }

  // Never 0, a length plain_reservation() has no answer for. Seven draws in ten are short: 1 to 13
  // bytes for size 100.
  uint32_t wanted_length() {
    switch (below(10)) {
      case 0:
        return size();
      case 1:
        return size() + 1 + below(10);
      case 2:
        return 1 + below(size());
      default:
        return 1 + below(size() / 8 + 1);
    }
  }

  void reserve() {
    const uint32_t len = wanted_length();
    // The scan has to come first, since the reservation itself clears valid flags in the slots it
    // reads.
    const Outcome expected = plain_reservation(record(), len);
    ringbuffer_space space{};
    const int result = ringbuffer_get_empty_buffer(ring_.rb, len, &space);
    ASSERT_EQ(result == 0 ? static_cast<int64_t>(space.offset) : result, expected.start)
        << "len " << len;
    // Checked after refusals as well, when no slot may have changed.
    for (uint32_t i = 0; i < record()->count; ++i) {
      ASSERT_EQ(ringbuffer::valid_in(record()->slots[i].word), expected.valid[i]) << "slot " << i;
    }
    if (result == 0) {
      pending_ = space;
      has_pending_ = true;
    }
  }

  void push() {
    ringbuffer_space space = pending_;
    if (!has_pending_ || below(20) == 0) {  // a descriptor no reservation gave
      space.offset = below(size() + 1);
      space.len = below(size() / 4 + 1);
    }
    switch (below(20)) {
      case 0:
      case 1:
      case 2:
        space.len = 0;
        break;
      case 3:
        space.len = below(space.len + 1);
        break;
      case 4:
        space.offset = size() + below(size());
        break;
      case 5:
        space.len = 0xFFFFFFF0u - below(100);
        break;
      case 6:
        // Offset 40 gives length 4294967256; offset 0 gives length 0.
        space.len = 0u - space.offset;
        break;  // ends exactly at 2^32
      case 7:
        space.len = space.len + below(size());
        break;
      default:
        break;
    }
    // This test neither fills nor reads unit bytes, so addr need not match the offset.
    space.addr = record()->data;
    ringbuffer_push_unit(ring_.rb, &space);
    has_pending_ = below(4) == 0;  // sometimes pushed again, as a writer's mistake
  }

  void get() {
    const int r = static_cast<int>(below(kReaders));
    if (held_[r].size() >= kMostHeldEach) return;
    ringbuffer_unit unit;
    int result;
    switch (below(3)) {
      case 0:
        result = ringbuffer_get_latest_unit(&cursors_[r], &unit);
        break;
      case 1:
        result = ringbuffer_get_next_unit(&cursors_[r], &unit);
        break;
      default:
        result = ringbuffer_get_current_unit(&cursors_[r], &unit);
        break;
    }
    // Each entry stands for one hold, so a slot got twice is listed twice and put twice. Refused
    // gets are ordinary here and add nothing.
    if (result == 0) held_[r].push_back(unit);
  }

  void put() {
    const int r = static_cast<int>(below(kReaders));
    if (held_[r].empty()) return;
    const size_t at = below(static_cast<uint32_t>(held_[r].size()));
    EXPECT_EQ(ringbuffer_put_unit(&cursors_[r], &held_[r][at]), 0);
    held_[r].erase(held_[r].begin() + static_cast<ptrdiff_t>(at));
  }

  Ring ring_;
  std::mt19937 random_;
  ringbuffer_reader cursors_[kReaders];
  std::vector<ringbuffer_unit> held_[kReaders];
  ringbuffer_space pending_{};
  bool has_pending_ = false;
};

TEST(ReserveDifferential, AgreesWithAScanOfEverySlot) {
  for (const auto &shape : kShapes) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message()
                   << "size " << shape.size << ", count " << shape.count << ", seed " << seed);
      Sequence sequence(shape, seed);
      for (int step = 0; step < 3000; ++step) {
        sequence.step();
        // A failed ASSERT returns only from reserve(), so without this check the sequence would go
        // on after a disagreement.
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace vexo::test
