// Ring buffer store and writer: creation, where reservations land, what they cover, what
// holds keep them off, sequence numbers and time stamps of pushes.

#include <time.h>

#include <vector>

#include "ringbuffer/record.h"
#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

TEST(Create, RefusesEmptyOversizedAndTakenShapes) {
  struct Case {
    const char *what;
    uint32_t size;
    uint32_t count;
    bool made;
  };
  constexpr Case kCases[] = {
      {"no data area", 0, 4, false},
      {"no slots", 100, 0, false},
      {"more slots than a 16-bit index reaches", 100, 65536, false},
      {"the most slots", 100, 65535, true},
      {"one slot", 1, 1, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Ring ring(c.size, c.count);
    EXPECT_EQ(ring.rb != nullptr, c.made);
  }
  Ring ring(100, 4);
  ASSERT_NE(ring.rb, nullptr);
  EXPECT_EQ(ringbuffer_create(ring.key, 100, 4), nullptr);
  ringbuffer_destroy(nullptr);
}

TEST(Reserve, FirstSpaceAtZeroAndFirstUnitInSlotZeroWithSequenceOne) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  EXPECT_EQ(ring.push(10), 0);
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_EQ(reader.cursor.index, 0);
  EXPECT_EQ(reader.cursor.seq, 1u);
  EXPECT_EQ(reader.unit.len, 10u);
  EXPECT_EQ(reader.unit.addr[0], Ring::fill_of(1));
  reader.put();
  EXPECT_EQ(ring.push(10), 10);
}

TEST(Reserve, OneSlotIsReusedByEveryPush) {
  Ring ring(100, 1);
  Reader reader(ring.key);
  for (uint32_t seq = 1; seq <= 3; ++seq) {
    ring.push(10);
    ASSERT_EQ(reader.latest(), 0);
    EXPECT_EQ(reader.cursor.index, 0);
    EXPECT_EQ(reader.cursor.seq, seq);
    reader.put();
  }
}

TEST(Reserve, RefusesBadArgumentsWithoutTouchingTheSpace) {
  Ring ring(100, 4);
  ringbuffer_space space = {nullptr, 7, 7};
  EXPECT_EQ(ringbuffer_get_empty_buffer(ring.rb, 0, &space), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(ringbuffer_get_empty_buffer(ring.rb, 101, &space), RINGBUFFER_ERR_NO_SPACE);
  EXPECT_EQ(ringbuffer_get_empty_buffer(nullptr, 10, &space), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(ringbuffer_get_empty_buffer(ring.rb, 10, nullptr), RINGBUFFER_ERR_PARAM);
  EXPECT_EQ(space.addr, nullptr);
  EXPECT_EQ(space.len, 7u);
  EXPECT_EQ(space.offset, 7u);
  ringbuffer_push_unit(nullptr, &space);
  ringbuffer_push_unit(ring.rb, nullptr);
}

TEST(Reserve, SameSpaceUntilThePushAndNextSpaceAfterThePushedBytes) {
  Ring ring(100, 4);
  ringbuffer_space first, again;
  ASSERT_EQ(ringbuffer_get_empty_buffer(ring.rb, 50, &first), 0);
  ASSERT_EQ(ringbuffer_get_empty_buffer(ring.rb, 50, &again), 0);
  EXPECT_EQ(first.addr, again.addr);
  EXPECT_EQ(first.offset, again.offset);
  first.len = 10;  // wrote less than it reserved
  ringbuffer_push_unit(ring.rb, &first);
  ringbuffer_space after;
  ASSERT_EQ(ringbuffer_get_empty_buffer(ring.rb, 50, &after), 0);
  EXPECT_EQ(after.offset, 10u);
  EXPECT_EQ(after.addr, first.addr + 10);
}

// A 100-byte area filled with 20-byte units; which start a reservation gets depends on the
// newest unit's end and on which units readers hold, and afterwards exactly the units the
// space covers have lost their validity.
struct HeldCase {
  const char *what;
  int units;        // 20-byte units pushed, at 0, 20, 40, ...
  unsigned held;    // bit i: a reader holds unit i (slot i, sequence i + 1)
  uint32_t len;     // bytes wanted
  int64_t start;    // expected start, or the error
  unsigned intact;  // bit i: unit i still valid afterwards
};

constexpr HeldCase kHeldCases[] = {
    {"after the newest unit", 3, 0b000, 20, 60, 0b111},
    {"the tail is skipped, never wrapped into", 4, 0b0000, 30, 0, 0b1100},
    {"a full area starts again at 0", 5, 0b00000, 20, 0, 0b11110},
    {"past one held unit", 5, 0b00001, 20, 20, 0b11101},
    {"past held units one after another", 5, 0b00011, 30, 40, 0b10011},
    {"past a held unit met in the middle of the run", 5, 0b00101, 30, 60, 0b00111},
    {"after the wrap, past a held unit", 4, 0b0001, 30, 20, 0b1001},
    {"no room left after one wrap", 4, 0b0101, 45, RINGBUFFER_ERR_NO_SPACE, 0b1111},
    {"held units leave no run long enough", 5, 0b01001, 50, RINGBUFFER_ERR_NO_SPACE, 0b11111},
    {"the whole area, nothing held", 3, 0b000, 100, 0, 0b000},
    {"the whole area, one unit held", 3, 0b010, 100, RINGBUFFER_ERR_NO_SPACE, 0b111},
};

TEST(Reserve, GoesAroundHeldUnitsAndCoversOnlyWhatItTakes) {
  for (const auto &c : kHeldCases) {
    SCOPED_TRACE(c.what);
    Ring ring(100, 8);
    std::vector<Reader *> holders;
    for (int i = 0; i < c.units; ++i) {
      ASSERT_EQ(ring.push(20), 20 * i);
      if (c.held & (1u << i)) {
        holders.push_back(new Reader(ring.key));
        ASSERT_EQ(holders.back()->latest(), 0);
      }
    }
    ringbuffer_space space = {nullptr, 0, 0};
    const int result = ringbuffer_get_empty_buffer(ring.rb, c.len, &space);
    EXPECT_EQ(result == 0 ? static_cast<int64_t>(space.offset) : result, c.start);
    if (result == 0) {
      EXPECT_EQ(space.len, c.len);
    }
    for (int i = 0; i < c.units; ++i) {
      EXPECT_EQ(ring.intact(static_cast<uint16_t>(i), static_cast<uint32_t>(i + 1)),
                (c.intact >> i) & 1)
          << "unit " << i;
    }
    for (Reader *holder : holders) {
      holder->put();
      delete holder;
    }
  }
}

TEST(Reserve, OnA100ByteAreaEndingAt90TheNext20StartAt0) {
  Ring ring(100, 8);
  ring.push(10);  // 0..9
  ring.push(10);  // 10..19
  ring.push(70);  // 20..89
  EXPECT_EQ(ring.push(20), 0);
  EXPECT_FALSE(ring.intact(0, 1));
  EXPECT_FALSE(ring.intact(1, 2));
  EXPECT_TRUE(ring.intact(2, 3));
  EXPECT_TRUE(ring.intact(3, 4));
}

// A unit of length 0 keeps no bytes, so a hold on it must neither stall the writer nor
// let it write over the bytes of another held unit.
TEST(Reserve, HeldEmptyUnitsKeepNothingFromTheWriter) {
  {
    SCOPED_TRACE("an empty unit held where the next space starts");
    Ring ring(100, 4);
    ring.push(30);
    ring.push(10, 0);  // empty, at 30
    Reader reader(ring.key);
    ASSERT_EQ(reader.latest(), 0);
    EXPECT_EQ(reader.unit.len, 0u);
    EXPECT_EQ(ring.reserve(10), 30);
    reader.put();
  }
  {
    SCOPED_TRACE("an empty unit held at 0 beside a held unit at 0");
    Ring ring(100, 4);
    Reader empty(ring.key), full(ring.key);
    ring.push(10, 0);  // empty, at 0
    ASSERT_EQ(empty.latest(), 0);
    EXPECT_EQ(ring.push(30), 0);  // 0..29
    ASSERT_EQ(full.latest(), 0);
    EXPECT_EQ(ring.reserve(80), RINGBUFFER_ERR_NO_SPACE);
    EXPECT_TRUE(ring.intact(1, 2));
    EXPECT_EQ(full.unit.addr[29], Ring::fill_of(2));
    empty.put();
    full.put();
  }
}

TEST(Reserve, UnitPushedPastItsSpaceNeverLeadsOutOfTheArea) {
  Ring ring(100, 4);
  ringbuffer_space space;
  ASSERT_EQ(ringbuffer_get_empty_buffer(ring.rb, 60, &space), 0);
  space.offset = 50;  // a writer's mistake: 50..109 runs past the area
  ringbuffer_push_unit(ring.rb, &space);
  Reader reader(ring.key);
  ASSERT_EQ(reader.latest(), 0);
  // The next space would start at 10 (110 modulo 100); [10, 60) meets the held unit,
  // whose end, 110, lies past the area: the run starts again at 0 instead of out there.
  EXPECT_EQ(ring.reserve(50), 0);
  EXPECT_EQ(ring.reserve(40), 10);
  reader.put();
}

// A held unit pushed with a bad descriptor whose end passes 2^32, or lands on it exactly:
// the reservation must neither loop for ever nor hand out the held unit's bytes. On a
// 100-byte area the unit starts at 50; the search starts at its end modulo 100.
struct BadEndCase {
  const char *what;
  uint32_t offset;
  uint32_t len;  // offset + len, in 64 bits
  uint32_t wanted;
  int64_t start;  // expected start, or the error
};

constexpr BadEndCase kBadEndCases[] = {
    {"end wraps to 34: the run fits before the unit", 50, 0xFFFFFFF0u, 20, 30},
    {"end wraps to 34: the run meets the unit, goes to the wrap", 50, 0xFFFFFFF0u, 30, 0},
    {"end wraps to 34: met again after the wrap", 50, 0xFFFFFFF0u, 60, RINGBUFFER_ERR_NO_SPACE},
    {"end wraps to 9: met before and after the wrap", 10, 0xFFFFFFFFu, 20, RINGBUFFER_ERR_NO_SPACE},
    {"end exactly 2^32: the run fits before the unit", 50, 0xFFFFFFCEu, 50, 0},
    {"end exactly 2^32: met after the wrap", 50, 0xFFFFFFCEu, 60, RINGBUFFER_ERR_NO_SPACE},
    {"end past the area below 2^32: goes to the wrap", 50, 200, 30, 0},
    {"end exactly at the area's end: nothing behind it", 50, 50, 60, RINGBUFFER_ERR_NO_SPACE},
};

TEST(Reserve, HeldUnitEndingPast2To32EndsTheSearchAndKeepsItsBytes) {
  for (const auto &c : kBadEndCases) {
    SCOPED_TRACE(c.what);
    Ring ring(100, 4);
    ringbuffer_space space;
    ASSERT_EQ(ringbuffer_get_empty_buffer(ring.rb, 10, &space), 0);
    space.offset = c.offset;
    space.len = c.len;
    ringbuffer_push_unit(ring.rb, &space);
    Reader holder(ring.key);
    ASSERT_EQ(holder.latest(), 0);
    EXPECT_EQ(ring.reserve(c.wanted), c.start);
    EXPECT_TRUE(ring.intact(0, 1));
    holder.put();
  }
}

TEST(Push, SequenceNumbersWrapAfter2147483646To0Then1) {
  Ring ring(1000, 4);
  Reader reader(ring.key);
  ring.push(10);
  ASSERT_EQ(reader.latest(), 0);
  reader.put();
  // Jump the newest unit and the cursor on it to just before the wrap.
  ringbuffer::Record *record = ringbuffer::record_of(ring.rb);
  record->slots[0].word = ringbuffer::word_of(2147483645, true, 0);
  *record->published = ringbuffer::published_of(0, 2147483645);
  reader.cursor.seq = 2147483645;
  for (const uint32_t expected : {2147483646u, 0u, 1u, 2u}) {
    ring.push(10);
    ASSERT_EQ(reader.next(), 0) << "after " << reader.cursor.seq;
    EXPECT_EQ(reader.cursor.seq, expected);
    reader.put();
  }
  EXPECT_EQ(reader.next(), RINGBUFFER_ERR_NO_NEW);
}

TEST(Push, StampsTheWallClockSeconds) {
  Ring ring(100, 4);
  Reader reader(ring.key);
  const time_t before = time(nullptr);
  ring.push(10);
  const time_t after = time(nullptr);
  ASSERT_EQ(reader.latest(), 0);
  EXPECT_GE(reader.unit.timestamp, static_cast<uint32_t>(before));
  EXPECT_LE(reader.unit.timestamp, static_cast<uint32_t>(after));
  reader.put();
}

}  // namespace
}  // namespace vexo::test
