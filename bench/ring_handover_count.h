// bench/ring_handover_count.h: the ring hand-over and its peer, the copying queue, driven
// by one thread for callgrind (instruction_count ring64, ring1024, queue64).
//
// Per unit the writer reserves and pushes, then each of four readers takes the unit and
// puts it back; the queue's writer copies the unit into each reader's lane and each reader
// takes it out, with the same lock, signal and bookkeeping as the threaded benchmark's
// queue. Counting starts after setup and a warm-up (CALLGRIND_ZERO_STATS). The
// reservation alone is the ring case counted with callgrind's
// --toggle-collect=ringbuffer_get_empty_buffer (count_instructions.sh).
#pragma once

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include <string>

#include <vexo/ringbuffer.h>

namespace vexo::bench {

constexpr uint32_t kHandoverUnitBytes = 64;
constexpr int kHandoverReaders = 4;
constexpr long kHandoverUnits = 20000;
constexpr long kHandoverWarmUp = 2000;

inline bool is_handover_case(const std::string &what) {
  return what == "ring64" || what == "ring1024" || what == "queue64";
}

inline void ring_unit(ringbuffer *rb, ringbuffer_reader *cursors) {
  ringbuffer_space space;
  if (ringbuffer_get_empty_buffer(rb, kHandoverUnitBytes, &space) != 0) abort();
  ringbuffer_push_unit(rb, &space);
  for (int r = 0; r < kHandoverReaders; ++r) {
    ringbuffer_unit unit;
    if (ringbuffer_get_next_unit(&cursors[r], &unit) != 0) abort();
    ringbuffer_put_unit(&cursors[r], &unit);
  }
}

inline long count_ring(uint32_t slots) {
  ringbuffer *rb = ringbuffer_create(7000, slots * kHandoverUnitBytes, slots);
  ringbuffer_reader cursors[kHandoverReaders];
  for (auto &cursor : cursors) {
    if (ringbuffer_attach(7000, &cursor) != 0) abort();
  }
  ringbuffer_space space;
  if (ringbuffer_get_empty_buffer(rb, kHandoverUnitBytes, &space) != 0) abort();
  ringbuffer_push_unit(rb, &space);
  for (auto &cursor : cursors) {
    ringbuffer_unit unit;
    if (ringbuffer_get_latest_unit(&cursor, &unit) != 0) abort();
    ringbuffer_put_unit(&cursor, &unit);
  }
  for (long u = 0; u < kHandoverWarmUp; ++u) ring_unit(rb, cursors);
  CALLGRIND_ZERO_STATS;
  for (long u = 0; u < kHandoverUnits; ++u) ring_unit(rb, cursors);
  for (auto &cursor : cursors) ringbuffer_detach(&cursor);
  ringbuffer_destroy(rb);
  return kHandoverUnits;
}

struct QueueLane {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t not_empty = PTHREAD_COND_INITIALIZER;
  pthread_cond_t not_full = PTHREAD_COND_INITIALIZER;
  uint32_t head = 0, tail = 0;
  uint8_t places[64][kHandoverUnitBytes];
};

inline void queue_unit(QueueLane *lanes, const uint8_t *bytes, uint64_t *sink) {
  for (int r = 0; r < kHandoverReaders; ++r) {  // the writer
    QueueLane &lane = lanes[r];
    pthread_mutex_lock(&lane.lock);
    if (lane.tail - lane.head == 64) abort();
    const uint32_t place = lane.tail % 64;
    pthread_mutex_unlock(&lane.lock);
    memcpy(lane.places[place], bytes, kHandoverUnitBytes);
    pthread_mutex_lock(&lane.lock);
    ++lane.tail;
    pthread_mutex_unlock(&lane.lock);
    pthread_cond_signal(&lane.not_empty);
  }
  for (int r = 0; r < kHandoverReaders; ++r) {  // each reader
    QueueLane &lane = lanes[r];
    pthread_mutex_lock(&lane.lock);
    if (lane.head == lane.tail) abort();
    const uint32_t place = lane.head % 64;
    pthread_mutex_unlock(&lane.lock);
    *sink += lane.places[place][0];
    pthread_mutex_lock(&lane.lock);
    ++lane.head;
    pthread_mutex_unlock(&lane.lock);
    pthread_cond_signal(&lane.not_full);
  }
}

inline long count_queue() {
  auto *lanes = new QueueLane[kHandoverReaders];
  uint8_t bytes[kHandoverUnitBytes] = {1};
  uint64_t sink = 0;
  for (long u = 0; u < kHandoverWarmUp; ++u) queue_unit(lanes, bytes, &sink);
  CALLGRIND_ZERO_STATS;
  for (long u = 0; u < kHandoverUnits; ++u) queue_unit(lanes, bytes, &sink);
  delete[] lanes;
  return sink != 0 ? kHandoverUnits : 0;
}

inline long count_handover(const std::string &what) {
  if (what == "queue64") return count_queue();
  return count_ring(what == "ring1024" ? 1024 : 64);
}

}  // namespace vexo::bench
