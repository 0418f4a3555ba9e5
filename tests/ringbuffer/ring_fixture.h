// tests/ringbuffer/ring_fixture.h: a buffer with its own key, a writer that pushes units
// of chosen lengths, and readers that detach themselves.
//
// Units are filled with a byte derived from their sequence number, so a test can tell
// whose bytes lie where. A probe cursor checks whether a slot still describes a given unit
// (get_current on a cursor set by hand), without moving any reader.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include <vexo/ringbuffer.h>

namespace vexo::test {

inline int32_t fresh_key() {
  static std::atomic<int32_t> next{1000};
  return next++;
}

class Reader {
 public:
  explicit Reader(int32_t key) { attached_ = ringbuffer_attach(key, &cursor) == 0; }
  ~Reader() {
    if (attached_) ringbuffer_detach(&cursor);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  bool attached() const { return attached_; }
  int latest() { return ringbuffer_get_latest_unit(&cursor, &unit); }
  int next() { return ringbuffer_get_next_unit(&cursor, &unit); }
  int current() { return ringbuffer_get_current_unit(&cursor, &unit); }
  int put() { return ringbuffer_put_unit(&cursor, &unit); }

  ringbuffer_reader cursor{};
  ringbuffer_unit unit{};

 private:
  bool attached_;
};

class Ring {
 public:
  Ring(uint32_t size, uint32_t count) : key(fresh_key()), rb(ringbuffer_create(key, size, count)) {}
  ~Ring() { ringbuffer_destroy(rb); }
  Ring(const Ring &) = delete;
  Ring &operator=(const Ring &) = delete;

  // Destroys the buffer now; the destructor then has nothing left to do.
  void destroy() {
    ringbuffer_destroy(rb);
    rb = nullptr;
  }

  // Reserves len bytes, fills them with the next unit's byte, pushes pushed_len of them.
  // Returns the offset, or -1 when the reservation fails.
  int64_t push(uint32_t len, uint32_t pushed_len) {
    ringbuffer_space space;
    if (ringbuffer_get_empty_buffer(rb, len, &space) != 0) return -1;
    memset(space.addr, fill_of(++pushed), len);
    space.len = pushed_len;
    ringbuffer_push_unit(rb, &space);
    return space.offset;
  }
  int64_t push(uint32_t len) { return push(len, len); }

  // The offset a reservation of len would get, or its error; nothing is pushed.
  int64_t reserve(uint32_t len) {
    ringbuffer_space space;
    const int result = ringbuffer_get_empty_buffer(rb, len, &space);
    return result == 0 ? static_cast<int64_t>(space.offset) : result;
  }

  // Whether slot index still describes unit seq with intact bytes.
  bool intact(uint16_t index, uint32_t seq) {
    Reader probe(key);
    probe.cursor.index = index;
    probe.cursor.seq = seq;
    if (probe.current() != 0) return false;
    probe.put();
    return true;
  }

  static uint8_t fill_of(uint32_t seq) { return static_cast<uint8_t>(0x40 + seq); }

  const int32_t key;
  ::ringbuffer *rb;
  uint32_t pushed = 0;  // units pushed through push()
};

}  // namespace vexo::test
