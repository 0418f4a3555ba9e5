// Ring buffer readers: attaching, following units, being overtaken by lapping or by
// covering, holds and puts, and a buffer destroyed under its readers.

#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

// Drives a ring buffer through a writer, Ring, and one or more Readers, and checks after each step
// the result code, the cursor's sequence number and slot, and often the bytes. A reader is placed
// by latest, moves on with next and looks again with current; each successful get takes a hold
// that put returns. Holds are observed indirectly, by whether reserve may cover the unit. The last
// test follows a buffer that is destroyed while readers are still attached.
TEST(Attach, FindsOnlyRegisteredKeys) {
  Ring ring(100, 4);
  // The odd values 77 and 7 show that a failed attach leaves the position alone, while a
  // successful one resets both fields to 0.
  ringbuffer_reader cursor = {nullptr, 77, 7};
  EXPECT_EQ(ringbuffer_attach(fresh_key(), &cursor), -1);
  EXPECT_EQ(cursor.rb, nullptr);
  EXPECT_EQ(cursor.seq, 77u);
  EXPECT_EQ(cursor.index, 7);
  EXPECT_EQ(ringbuffer_attach(ring.key, nullptr), RINGBUFFER_ERR_PARAM);
  ASSERT_EQ(ringbuffer_attach(ring.key, &cursor), 0);
  EXPECT_EQ(cursor.rb, ring.rb);
  EXPECT_EQ(cursor.seq, 0u);
  EXPECT_EQ(cursor.index, 0);
  ringbuffer_detach(&cursor);
  ringbuffer_detach(nullptr);
}

TEST(Gets, RefuseNullArgumentsAndCursorsOutOfRange) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ring.push(10);
  ringbuffer_unit unit;
  ringbuffer_reader unattached = {nullptr, 0, 0};
  for (auto get :
       {ringbuffer_get_latest_unit, ringbuffer_get_next_unit, ringbuffer_get_current_unit}) {
    EXPECT_EQ(get(nullptr, &unit), RINGBUFFER_ERR_PARAM);
    EXPECT_EQ(get(&reader.cursor, nullptr), RINGBUFFER_ERR_PARAM);
    EXPECT_EQ(get(&unattached, &unit), RINGBUFFER_ERR_PARAM);
  }
  // With 4 slots the valid indexes are 0 to 3, so 4 is the first one refused.
  reader.cursor.index = 4;
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(reader.current(), RINGBUFFER_ERR_PARAM);
}

TEST(Gets, OnABufferWithoutPushes) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  // Nothing pushed and nothing newer are the same to next, while the other two gets have no unit
  // to return and say so.
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_NO_NEW);
  EXPECT_EQ(reader.current(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(reader.cursor.seq, 0u);
  EXPECT_EQ(reader.cursor.index, 0);
}

TEST(Gets, UnplacedCursorFindsNothingNextUntilPlacedByLatest) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ring.push(10);
  // Unit n sits in slot (n - 1) % 4, but a fresh cursor stands at slot 0 with sequence 0, so its
  // next slot is 1. That slot is empty after one push and holds unit 2, not unit 1, after two.
  // Only latest gets the cursor into step.
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_UNAVAILABLE);
  ring.push(10);
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_UNAVAILABLE);
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_EQ(reader.cursor.seq, 2u);
  EXPECT_EQ(reader.cursor.index, 1);
  reader.put();
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_NO_NEW);
  ring.push(10);
  ASSERT_EQ(reader.next(), 0);
  EXPECT_EQ(reader.cursor.seq, 3u);
  EXPECT_EQ(reader.cursor.index, 2);
  EXPECT_EQ(reader.unit.addr[0], Ring::fill_of(3));
  reader.put();
}

TEST(Gets, UnplacedCursorOfAOneSlotBufferGetsTheFirstUnit) {
  Ring ring(100, 1);
  Reader reader(ring.key);
  ring.push(10);
  // With a single slot, the one after slot 0 is slot 0 again, which is where unit 1 lies.
  ASSERT_EQ(reader.next(), 0);
  EXPECT_EQ(reader.cursor.seq, 1u);
  reader.put();
}

// With 4 slots a reader on unit 10 is lapped when the slot it needs next (or its own) has
// been reused.
struct LapCase {
  const char *what;
  int pushes_after;  // units pushed after unit 10
  bool next;         // get_next (else get_current)
  int result;
  uint32_t seq;  // the cursor's sequence number afterwards
};

// Unit 10 is in slot (10 - 1) % 4 = 1 and unit 11 in slot 2. Unit 14 reuses slot 1 and unit 15
// reuses slot 2, so next survives one more push than current does.
constexpr LapCase kLapCases[] = {
    {"next unit 11 is still there after unit 14", 4, true, 0, 11},
    {"next unit 11's slot holds unit 15", 5, true, RINGBUFFER_ERR_UNAVAILABLE, 10},
    {"own unit 10 is still there after unit 13", 3, false, 0, 10},
    {"own unit 10's slot holds unit 14", 4, false, RINGBUFFER_ERR_UNAVAILABLE, 10},
};

TEST(Gets, LappedReaderIsToldAndCatchesUpWithLatest) {
  for (const auto &c : kLapCases) {
    SCOPED_TRACE(c.what);
    // At most 15 units of 10 bytes are pushed before the last check, 150 of 1000 bytes, so no data
    // is covered and only slot reuse can lose a unit.
    Ring ring(1000, 4);
    Reader reader(ring.key);
    for (int i = 0; i < 10; ++i) ring.push(10);
    ASSERT_EQ(reader.latest(), 0);
    ASSERT_EQ(reader.cursor.seq, 10u);
    reader.put();
    for (int i = 0; i < c.pushes_after; ++i) ring.push(10);
    const int result = c.next ? reader.next() : reader.current();
    EXPECT_EQ(result, c.result);
    // A get that fails must leave the cursor on unit 10.
    EXPECT_EQ(reader.cursor.seq, c.seq);
    if (result == 0) {
      EXPECT_EQ(reader.unit.addr[0], Ring::fill_of(c.seq));
      reader.put();
    }
    ASSERT_EQ(reader.latest(), 0);
    EXPECT_EQ(reader.cursor.seq, static_cast<uint32_t>(10 + c.pushes_after));
    reader.put();
  }
}

TEST(Gets, CoveredUnitIsUnavailableThoughItsSlotKeepsTheSequence) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ring.push(50);  // unit 1: 0..49
  ASSERT_EQ(reader.latest(), 0);
  reader.put();
  ring.push(50);                   // unit 2: 50..99
  // The 60 bytes do not fit behind byte 99, so they go to 0..59 and overlap both units. No slot is
  // rewritten, so comparing sequence numbers alone would still accept the units.
  ASSERT_EQ(ring.reserve(60), 0);  // covers both, pushes nothing
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(reader.current(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  EXPECT_EQ(reader.cursor.seq, 1u);
  ring.push(60);  // unit 3
  ASSERT_EQ(reader.latest(), 0);
  // Sequence 3 shows that the reservation used up no number.
  EXPECT_EQ(reader.cursor.seq, 3u);
  reader.put();
}

TEST(Holds, EveryGetNeedsItsOwnPut) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ring.push(50);
  ring.push(50);  // 50..99, the newest
  ASSERT_EQ(reader.latest(), 0);
  ASSERT_EQ(reader.current(), 0);
  EXPECT_EQ(reader.put(), 0);
  // The space would be 0..59, which overlaps the held unit at 50..59. The same request succeeds
  // once the second hold is gone.
  EXPECT_EQ(ring.reserve(60), RINGBUFFER_ERR_NO_SPACE);  // one hold left
  EXPECT_EQ(reader.put(), 0);
  EXPECT_EQ(ring.reserve(60), 0);
}

TEST(Holds, ExtraPutNeverTurnsIntoAHold) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ring.push(50);
  ring.push(50);
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_EQ(reader.put(), 0);
  // The count must stay at 0. If it went below, the get and put that follow would bring it back to
  // that wrong value, and the final reserve would find the slot still held.
  EXPECT_EQ(reader.put(), 0);  // one too many
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_EQ(reader.put(), 0);
  EXPECT_EQ(ring.reserve(60), 0);
}

// The hold count is 16 bits: a get that would wrap it to 0 would let the writer cover a
// unit 65,536 readers still hold. At 65,535 holds every get refuses and changes nothing.
TEST(Holds, SlotWithTheMostHoldsRefusesOneMore) {
  Ring ring(100, 4);
  ring.push(50);
  ring.push(50);  // 50..99, slot 1, the newest
  Reader reader(ring.key), follower(ring.key);
  ASSERT_EQ(follower.latest(), 0);
  follower.cursor.index = 0;  // back onto unit 1, so that its next unit is unit 2
  follower.cursor.seq = 1;
  // The hold is released by the slot index in the unit, so moving the cursor beforehand does no
  // harm. Slot 1 is back at 0 holds before the loop fills it.
  follower.put();
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(reader.latest(), 0) << "hold " << i;
  const ringbuffer_reader placed = follower.cursor;
  struct Get {
    const char *what;
    int (Reader::*get)();
    Reader *by;
  };
  const Get kGets[] = {
      {"latest", &Reader::latest, &reader},
      {"current", &Reader::current, &reader},
      {"next", &Reader::next, &follower},
  };
  for (const auto &g : kGets) {
    SCOPED_TRACE(g.what);
    // Copied so that a refused get can be shown to leave the reader's unit as it was.
    const ringbuffer_unit before = g.by->unit;
    EXPECT_EQ((g.by->*g.get)(), RINGBUFFER_ERR_UNAVAILABLE);
    EXPECT_EQ(g.by->unit.addr, before.addr);
    EXPECT_EQ(g.by->unit.index, before.index);
  }
  EXPECT_EQ(follower.cursor.seq, placed.seq);
  EXPECT_EQ(follower.cursor.index, placed.index);
  EXPECT_EQ(ring.reserve(60), RINGBUFFER_ERR_NO_SPACE);  // still held
  EXPECT_EQ(reader.put(), 0);
  ASSERT_EQ(follower.next(), 0);  // room for one hold again
  EXPECT_EQ(follower.cursor.seq, 2u);
  // One put brought the count to 65,534 and the follower took it back to 65,535, so the slot is
  // full again.
  EXPECT_EQ(reader.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  follower.put();
  // After the follower's put, 65,534 holds remain, so the last of these 65,535 puts is a surplus
  // one that still returns 0.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(reader.put(), 0);
  EXPECT_EQ(ring.reserve(60), 0);
}

TEST(Holds, PutRefusesNullArgumentsAndSlotsOutOfRange) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  ringbuffer_unit unit = {0, nullptr, 0, 4};
  EXPECT_EQ(ringbuffer_put_unit(&reader.cursor, &unit), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(ringbuffer_put_unit(nullptr, &unit), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(ringbuffer_put_unit(&reader.cursor, nullptr), RINGBUFFER_ERR_PARAM);
  ringbuffer_reader unattached = {nullptr, 0, 0};
  // The index is now valid, which leaves the missing buffer as the only reason to refuse.
  unit.index = 0;
  EXPECT_EQ(ringbuffer_put_unit(&unattached, &unit), RINGBUFFER_ERR_PARAM);
}

TEST(Destroy, ReadersKeepTheBufferUntilTheLastDetach) {
  // Allocated on the heap so that the writer and the two readers can be ended one by one, in the
  // order the test needs.
  auto *ring = new Ring(100, 4);
  const int32_t key = ring->key;
  auto *holding = new Reader(key);
  auto *idle = new Reader(key);
  ring->push(10);
  ASSERT_EQ(holding->latest(), 0);
  const uint8_t first_byte = Ring::fill_of(1);
  ring->destroy();
  delete ring;

  EXPECT_EQ(holding->latest(), RINGBUFFER_ERR_DESTROYED);
  EXPECT_EQ(holding->next(), RINGBUFFER_ERR_DESTROYED);
  EXPECT_EQ(holding->current(), RINGBUFFER_ERR_DESTROYED);
  EXPECT_EQ(holding->unit.addr[0], first_byte);  // the bytes are still there
  EXPECT_EQ(holding->put(), 0);
  // The destroyed buffer can no longer be found by key, even though two readers keep its memory
  // alive.
  EXPECT_FALSE(Reader(key).attached());

  // The key is free at once, while the old readers are still attached.
  ::ringbuffer *fresh = ringbuffer_create(key, 200, 2);
  ASSERT_NE(fresh, nullptr);
  delete idle;
  delete holding;  // the last detach frees the old buffer (no leak under ASan)
  Reader later(key);
  ASSERT_TRUE(later.attached());
  // The key now leads to the new buffer, not to the old one that had the same key.
  EXPECT_EQ(later.cursor.rb, fresh);
  EXPECT_EQ(later.latest(), RINGBUFFER_ERR_UNAVAILABLE);
  ringbuffer_destroy(fresh);
  EXPECT_EQ(later.latest(), RINGBUFFER_ERR_DESTROYED);
}

}  // namespace
}  // namespace vexo::test
