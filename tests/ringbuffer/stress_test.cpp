// Ring buffer under load: one writer and four readers in their own threads. Every unit
// carries its sequence number, its length and a checksum of its bytes; readers check each
// unit when they get it and again just before they put it back.
//
// Sizes are chosen so that the writer laps idle readers (phases of short units), covers
// units with reservations (phases of long ones) and runs out of space around held units.
// Holds protect bytes only until their slot is reused, so the writer never pushes `count`
// units past the oldest unit a reader holds: each reader publishes a floor, the oldest
// sequence number it holds or is about to get, and the writer waits while it would reuse
// that unit's slot. A floor set before a get is never above the unit the get can return,
// so a push whose check missed it can only be the one already under way.
//
// Once, in a phase of long units, the writer asks for the whole area while reader 0 holds
// a unit (the two meet by a handshake), so a reservation refused for held bytes happens in
// every run, whatever the scheduling. Once more, with every reader waiting and holding
// nothing, reader 0 places its cursor on the newest unit; the writer pushes the next unit
// and then a unit as long as the whole area, which covers the first without reusing its
// slot, before reader 0 asks for it: so every run also sees a reader whose next unit was
// covered, not lapped.
//
// The writer destroys the buffer while the readers are attached; they put back what they
// hold and detach, and the last detach frees it.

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

constexpr uint32_t kSize = 16 * 1024;
constexpr uint32_t kCount = 16;
constexpr uint32_t kUnits = 6000;
constexpr int kReaders = 4;
constexpr size_t kMostHeld = 3;
constexpr uint32_t kNoFloor = 0;    // sequence numbers start at 1 and never wrap here
constexpr uint32_t kProbeAt = 300;  // a long unit: the whole area is asked for before it
constexpr uint32_t kCoverAt = 800;  // the unit reader 0 waits for; the next one covers it

enum Probe : int { kNoProbe, kProbeWanted, kProbeHolding, kProbeDone };
enum Cover : int { kNoCover, kCoverWanted, kCoverPushed };

struct Header {
  uint32_t seq;
  uint32_t len;
  uint32_t checksum;
};

uint32_t payload_checksum(const uint8_t *bytes, uint32_t len) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < len; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

void write_unit(uint8_t *at, uint32_t seq, uint32_t len) {
  uint32_t state = seq * 2654435761u | 1;
  uint8_t *payload = at + sizeof(Header);
  const uint32_t payload_len = len - sizeof(Header);
  for (uint32_t i = 0; i < payload_len; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    payload[i] = static_cast<uint8_t>(state);
  }
  const Header header = {seq, len, payload_checksum(payload, payload_len)};
  memcpy(at, &header, sizeof header);
}

bool unit_intact(const ringbuffer_unit &unit, uint32_t seq) {
  Header header;
  if (unit.len < sizeof header) return false;
  memcpy(&header, unit.addr, sizeof header);
  return header.seq == seq && header.len == unit.len &&
         header.checksum == payload_checksum(unit.addr + sizeof header, unit.len - sizeof header);
}

struct Shared {
  int32_t key;
  std::atomic<uint32_t> started{0};  // the push of this unit has begun
  std::atomic<uint32_t> done{0};     // the push of this unit has returned
  std::atomic<uint32_t> floors[kReaders];
  std::atomic<int> lapped{0};
  std::atomic<int> covered{0};
  std::atomic<int> no_space{0};
  std::atomic<int> broken{0};
  std::atomic<int> destroyed_seen{0};
  std::atomic<int> probe{kNoProbe};
  std::atomic<int> cover{kNoCover};
  std::atomic<int> waiting{0};  // readers waiting, holding nothing, for the covering
};

// Asks for the whole area while reader 0 holds a unit: that must be refused.
void probe_while_held(Shared *shared, ringbuffer *rb) {
  shared->probe = kProbeWanted;
  while (shared->probe.load() != kProbeHolding) sched_yield();
  ringbuffer_space space;
  EXPECT_EQ(ringbuffer_get_empty_buffer(rb, kSize, &space), RINGBUFFER_ERR_NO_SPACE);
  ++shared->no_space;
  shared->probe = kProbeDone;
}

// Waits until every reader holds nothing and reader 0 is on the newest unit.
void wait_for_readers_to_cover(Shared *shared) {
  shared->cover = kCoverWanted;
  while (shared->waiting.load() != kReaders) sched_yield();
}

void writer(Shared *shared, ringbuffer *rb) {
  std::mt19937 random(7);
  for (uint32_t seq = 1; seq <= kUnits; ++seq) {
    // Phases of short units, where slots are reused before the area fills (laps), and of
    // long ones, where the area fills before the slots are reused (covers, no space).
    const bool short_phase = (seq / 256) % 2 == 0;
    uint32_t len = short_phase ? 16 + random() % 240 : 2048 + random() % 4096;
    if (seq == kCoverAt) wait_for_readers_to_cover(shared);
    if (seq == kCoverAt + 1) len = kSize;
    for (const auto &floor : shared->floors) {
      for (uint32_t f = floor.load(); f != kNoFloor && seq - f >= kCount; f = floor.load()) {
        sched_yield();
      }
    }
    if (seq == kProbeAt) probe_while_held(shared, rb);
    ringbuffer_space space;
    int result;
    while ((result = ringbuffer_get_empty_buffer(rb, len, &space)) == RINGBUFFER_ERR_NO_SPACE) {
      ++shared->no_space;
      sched_yield();
    }
    ASSERT_EQ(result, 0);
    write_unit(space.addr, seq, len);
    shared->started = seq;
    ringbuffer_push_unit(rb, &space);
    shared->done = seq;
    if (seq == kCoverAt + 1) shared->cover = kCoverPushed;
  }
  ringbuffer_destroy(rb);
}

struct Held {
  ringbuffer_unit unit;
  uint32_t seq;
};

// cursor: attached by the test before the writer starts.
void reader(Shared *shared, int id, ringbuffer_reader cursor) {
  std::atomic<uint32_t> &floor = shared->floors[id];
  std::mt19937 random(100 + id);
  std::deque<Held> held;
  auto put_oldest = [&] {
    if (!unit_intact(held.front().unit, held.front().seq)) ++shared->broken;
    EXPECT_EQ(ringbuffer_put_unit(&cursor, &held.front().unit), 0);
    held.pop_front();
    floor = held.empty() ? kNoFloor : held.front().seq;
  };
  bool placed = false;
  const auto probe_wanted = [&] { return id == 0 && shared->probe.load() == kProbeWanted; };
  bool covering_seen = false;
  const auto covering_wanted = [&] {
    return !covering_seen && shared->cover.load() == kCoverWanted;
  };
  for (;;) {
    if (covering_wanted()) {
      covering_seen = true;
      while (!held.empty()) put_oldest();
      floor = kNoFloor;
      if (id == 0) {
        // The writer waits, so the newest unit is the last one pushed, still valid.
        ringbuffer_unit unit;
        EXPECT_EQ(ringbuffer_get_latest_unit(&cursor, &unit), 0);
        EXPECT_EQ(cursor.seq, kCoverAt - 1);
        EXPECT_EQ(ringbuffer_put_unit(&cursor, &unit), 0);
      }
      ++shared->waiting;
      while (shared->cover.load() != kCoverPushed) sched_yield();
      if (id == 0) {
        // Its slot still has the unit's sequence number; its bytes are gone.
        ringbuffer_unit unit;
        EXPECT_EQ(ringbuffer_get_next_unit(&cursor, &unit), RINGBUFFER_ERR_UNAVAILABLE);
        ++shared->covered;
        placed = false;
      }
      continue;
    }
    if (probe_wanted()) {
      // The writer waits before its next reservation, so the newest unit stays valid.
      if (held.empty()) {
        floor = std::max(shared->done.load(), 1u);
        ringbuffer_unit unit;
        EXPECT_EQ(ringbuffer_get_latest_unit(&cursor, &unit), 0);
        held.push_back({unit, cursor.seq});
        placed = true;
      }
      shared->probe = kProbeHolding;
      while (shared->probe.load() != kProbeDone) sched_yield();
      continue;
    }
    if (!held.empty() && (held.size() == kMostHeld || random() % 64 == 0)) {
      put_oldest();
      if (held.empty() && random() % 2 == 0) {
        // Idle until the writer has reused the slot we would read next: lapped, unless a
        // reservation covered that unit first.
        const uint32_t until = std::min<uint32_t>(cursor.seq + kCount + 1 + random() % 8, kUnits);
        while (shared->done.load() < until && !probe_wanted() && !covering_wanted()) {
          sched_yield();
        }
      }
      continue;
    }
    const uint32_t expected = cursor.seq + 1;
    // The newest unit is at least the last one pushed, and at least unit 1.
    if (held.empty()) floor = placed ? expected : std::max(shared->done.load(), 1u);
    const uint32_t done_before = shared->done.load();
    ringbuffer_unit unit;
    const int result = placed ? ringbuffer_get_next_unit(&cursor, &unit)
                              : ringbuffer_get_latest_unit(&cursor, &unit);
    if (result == 0) {
      if (!unit_intact(unit, cursor.seq)) ++shared->broken;
      held.push_back({unit, cursor.seq});
      floor = held.front().seq;
      placed = true;
      if (random() % 3 == 0) sched_yield();  // let the writer run into what we hold
      continue;
    }
    if (held.empty()) floor = kNoFloor;
    if (result == RINGBUFFER_ERR_DESTROYED) break;
    if (result == RINGBUFFER_ERR_UNAVAILABLE && placed) {
      // Lapped for sure if the slot's reuse had returned before we asked; covered for sure
      // if the reuse had not even begun when the answer came.
      if (done_before >= expected + kCount) {
        ++shared->lapped;
      } else if (shared->started.load() < expected + kCount) {
        ++shared->covered;
      }
      placed = false;
      continue;
    }
    ASSERT_TRUE(result == RINGBUFFER_ERR_NO_NEW || result == RINGBUFFER_ERR_UNAVAILABLE) << result;
    while (!held.empty()) put_oldest();
    sched_yield();
  }
  ++shared->destroyed_seen;
  while (!held.empty()) put_oldest();  // the bytes stay until the last detach
  ringbuffer_detach(&cursor);
}

TEST(RingStress, OneWriterFourReadersEveryHeldUnitStaysIntact) {
  Shared shared;
  shared.key = fresh_key();
  for (auto &floor : shared.floors) floor = kNoFloor;
  ringbuffer *rb = ringbuffer_create(shared.key, kSize, kCount);
  ASSERT_NE(rb, nullptr);
  std::vector<std::thread> threads;
  for (int id = 0; id < kReaders; ++id) {
    ringbuffer_reader cursor;
    ASSERT_EQ(ringbuffer_attach(shared.key, &cursor), 0);
    threads.emplace_back(reader, &shared, id, cursor);
  }
  threads.emplace_back(writer, &shared, rb);
  for (auto &t : threads) t.join();

  RecordProperty("lapped", shared.lapped);
  RecordProperty("covered", shared.covered);
  RecordProperty("no_space", shared.no_space);
  EXPECT_EQ(shared.broken, 0);
  EXPECT_EQ(shared.destroyed_seen, kReaders);
  EXPECT_GT(shared.lapped, 0);
  EXPECT_GT(shared.covered, 0);
  EXPECT_GT(shared.no_space, 0);
  ringbuffer_reader late;
  EXPECT_EQ(ringbuffer_attach(shared.key, &late), -1);
}

}  // namespace
}  // namespace vexo::test
