// Readers racing the writer without a lock between them: one writer and four readers in
// their own threads, on a small buffer, so that the writer's claims meet the readers'
// holds all the time (laps, covered units, reservations around held units). The writer
// stamps every word of every unit with the unit's sequence number and its place, and ends
// it with a checksum; each reader checks, again and again while it holds units, that their
// bytes are still right, that the units it follows come in strictly increasing order, and
// that no unit reaches it before the push callbacks for it have returned.
//
// Holds protect bytes only until their slot is reused, so the writer never pushes `count`
// units past the oldest unit a reader holds or is about to get (its floor).

#include <sched.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "ringbuffer/ring_fixture.h"

namespace vexo::test {
namespace {

constexpr uint32_t kSize = 12 * 1024;
constexpr uint32_t kCount = 8;
constexpr uint32_t kUnits = 4000;
constexpr int kReaders = 4;
constexpr size_t kMostHeld = 3;
constexpr uint32_t kNoFloor = 0;  // sequence numbers start at 1 and never wrap here

uint32_t stamp_word(uint32_t seq, uint32_t place) { return seq * 0x9E3779B1u ^ place; }

// Words of seq and place, then their sum; lengths are whole words, at least two.
void stamp(uint8_t *at, uint32_t seq, uint32_t len) {
  uint32_t sum = 0;
  const uint32_t words = len / 4;
  for (uint32_t i = 0; i + 1 < words; ++i) {
    const uint32_t word = i == 0 ? seq : stamp_word(seq, i);
    memcpy(at + 4 * i, &word, 4);
    sum += word;
  }
  memcpy(at + 4 * (words - 1), &sum, 4);
}

bool stamped(const ringbuffer_unit &unit, uint32_t seq) {
  if (unit.len < 8 || unit.len % 4 != 0) return false;
  uint32_t sum = 0, word;
  const uint32_t words = unit.len / 4;
  for (uint32_t i = 0; i + 1 < words; ++i) {
    memcpy(&word, unit.addr + 4 * i, 4);
    if (word != (i == 0 ? seq : stamp_word(seq, i))) return false;
    sum += word;
  }
  memcpy(&word, unit.addr + 4 * (words - 1), 4);
  return word == sum;
}

struct Race {
  std::atomic<uint32_t> pushing{0};      // the unit whose push is under way
  std::atomic<uint32_t> called_back{0};  // the unit whose push callbacks have returned
  std::atomic<uint32_t> done{0};         // the unit whose push has returned
  std::atomic<uint32_t> floors[kReaders];
  std::atomic<int> broken{0};
  std::atomic<int> out_of_order{0};
  std::atomic<int> early{0};
  std::atomic<int> held_up{0};  // reservations refused around held units
  std::atomic<int> missed{0};   // gets told a unit was gone (lapped or covered)
};

void called_back(void *race) {
  auto *r = static_cast<Race *>(race);
  r->called_back = r->pushing.load();
}

void write(Race *race, ringbuffer *rb) {
  std::mt19937 random(11);
  for (uint32_t seq = 1; seq <= kUnits; ++seq) {
    // Short units lap idle readers; long ones fill the area around held units.
    const uint32_t len =
        (seq / 200) % 2 == 0 ? 8 + 4 * (random() % 32) : 768 + 4 * (random() % 512);
    for (const auto &floor : race->floors) {
      for (uint32_t f = floor.load(); f != kNoFloor && seq - f >= kCount; f = floor.load()) {
        sched_yield();
      }
    }
    ringbuffer_space space;
    int result;
    while ((result = ringbuffer_get_empty_buffer(rb, len, &space)) == RINGBUFFER_ERR_NO_SPACE) {
      ++race->held_up;
      sched_yield();
    }
    ASSERT_EQ(result, 0);
    stamp(space.addr, seq, len);
    race->pushing = seq;
    ringbuffer_push_unit(rb, &space);
    race->done = seq;
  }
  ASSERT_EQ(ringbuffer_unregister_push_cb(rb, called_back), 0);
  ringbuffer_destroy(rb);
}

struct Held {
  ringbuffer_unit unit;
  uint32_t seq;
};

void read(Race *race, int id, ringbuffer_reader cursor) {
  std::atomic<uint32_t> &floor = race->floors[id];
  std::mt19937 random(200 + id);
  std::deque<Held> held;
  bool placed = false;
  uint32_t highest = 0;  // the newest unit this reader has had
  for (;;) {
    for (const Held &h : held) race->broken += !stamped(h.unit, h.seq);
    if (!held.empty() && (held.size() == kMostHeld || random() % 4 == 0)) {
      EXPECT_EQ(ringbuffer_put_unit(&cursor, &held.front().unit), 0);
      held.pop_front();
      floor = held.empty() ? kNoFloor : held.front().seq;
      continue;
    }
    const uint32_t pick = placed ? random() % 8 : 0;
    // A lower bound of what the get can return: the cursor's own unit, the next one, or
    // the newest one, which is at least the last one pushed.
    if (held.empty()) {
      floor = pick == 0 ? std::max(race->done.load(), 1u) : cursor.seq + (pick >= 2);
    }
    const uint32_t before = cursor.seq;
    ringbuffer_unit unit;
    const int result = pick == 0   ? ringbuffer_get_latest_unit(&cursor, &unit)
                       : pick == 1 ? ringbuffer_get_current_unit(&cursor, &unit)
                                   : ringbuffer_get_next_unit(&cursor, &unit);
    if (result == 0) {
      const uint32_t seq = cursor.seq;
      const bool in_order = pick == 0   ? seq >= highest
                            : pick == 1 ? seq == before
                                        : seq == before + 1 && seq > highest;
      race->out_of_order += !in_order;
      race->early += race->called_back.load() < seq;
      race->broken += !stamped(unit, seq);
      highest = std::max(highest, seq);
      held.push_back({unit, seq});
      floor = held.front().seq;
      placed = true;
      if (random() % 2 == 0) sched_yield();  // let the writer run into what we hold
      continue;
    }
    if (held.empty()) floor = kNoFloor;
    if (result == RINGBUFFER_ERR_DESTROYED) break;
    EXPECT_TRUE(result == RINGBUFFER_ERR_NO_NEW || result == RINGBUFFER_ERR_UNAVAILABLE) << result;
    if (result == RINGBUFFER_ERR_UNAVAILABLE) {
      ++race->missed;
      placed = false;
    }
    sched_yield();
  }
  while (!held.empty()) {
    race->broken += !stamped(held.front().unit, held.front().seq);
    EXPECT_EQ(ringbuffer_put_unit(&cursor, &held.front().unit), 0);
    held.pop_front();
  }
  ringbuffer_detach(&cursor);
}

TEST(RingRace, HeldUnitsStayWholeAndComeInOrderAfterTheirCallbacks) {
  Race race;
  for (auto &floor : race.floors) floor = kNoFloor;
  const int32_t key = fresh_key();
  ringbuffer *rb = ringbuffer_create(key, kSize, kCount);
  ASSERT_NE(rb, nullptr);
  ASSERT_EQ(ringbuffer_register_push_cb(rb, called_back, &race), 0);
  std::vector<std::thread> threads;
  for (int id = 0; id < kReaders; ++id) {
    ringbuffer_reader cursor;
    ASSERT_EQ(ringbuffer_attach(key, &cursor), 0);
    threads.emplace_back(read, &race, id, cursor);
  }
  threads.emplace_back(write, &race, rb);
  for (auto &t : threads) t.join();
  EXPECT_EQ(race.broken, 0);
  EXPECT_EQ(race.out_of_order, 0);
  EXPECT_EQ(race.early, 0);
  RecordProperty("held_up", race.held_up);
  RecordProperty("missed", race.missed);
}

}  // namespace
}  // namespace vexo::test
