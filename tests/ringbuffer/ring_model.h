// tests/ringbuffer/ring_model.h: a ring buffer written plainly from its description, to
// compare the library with.
//
// One vector of slots, a newest index and a count of latest-unit callbacks; every
// operation does what the description of the buffer says, step by step, with no lock, no
// unit order and no claims: a reservation scans every slot for each candidate. The
// library's documented choices are the model's too: ends in 64 bits (a unit pushed with a
// bad descriptor may end past 2^32, a start past the area fits nothing), a held unit of
// length 0 keeps nothing from the writer, a slot with 65,535 holds takes no more, and a
// put on a slot without holds changes nothing. Each operation lists the slots it changed.
#pragma once

#include <stdint.h>

#include <vector>

#include <vexo/ringbuffer.h>

namespace vexo::test {

struct ModelSlot {
  bool valid = false;
  uint16_t holds = 0;
  uint32_t offset = 0;
  uint32_t len = 0;
  uint32_t seq = 0;
  uint32_t timestamp = 0;

  uint64_t end() const { return uint64_t{offset} + len; }
};

struct ModelCursor {
  uint32_t seq = 0;
  uint16_t index = 0;
};

struct ModelUnit {
  uint32_t len = 0;
  uint32_t offset = 0;  // of addr within the data area
  uint32_t timestamp = 0;
  uint16_t index = 0;
};

class RingModel {
 public:
  RingModel(uint32_t size, uint32_t count) : size_(size), slots_(count), latest_(count - 1) {
    slots_[count - 1].offset = size;
  }

  uint32_t count() const { return static_cast<uint32_t>(slots_.size()); }
  uint16_t latest() const { return latest_; }
  const ModelSlot &slot(uint32_t index) const { return slots_[index]; }
  uint32_t latest_callbacks() const { return latest_callbacks_; }
  // The slots the last operation changed.
  const std::vector<uint32_t> &changed() const { return changed_; }

  // Jumps the sequence numbers: the next push gets seq + 1.
  void set_newest_seq(uint32_t seq) { slots_[latest_].seq = seq; }

  int reserve(uint32_t len, uint32_t *offset) {
    changed_.clear();
    if (len == 0) return RINGBUFFER_ERR_PARAM;
    if (len > size_) return RINGBUFFER_ERR_NO_SPACE;
    uint64_t candidate = slots_[latest_].end() % size_;
    bool wrapped = false;
    for (;;) {
      if (candidate > size_ || size_ - candidate < len) {
        if (wrapped) return RINGBUFFER_ERR_NO_SPACE;
        candidate = 0;
        wrapped = true;
      }
      const ModelSlot *held = nullptr;
      for (const ModelSlot &s : slots_) {
        if (s.valid && s.holds != 0 && s.len != 0 && overlaps(s, candidate, candidate + len)) {
          held = &s;
          break;
        }
      }
      if (held == nullptr) break;
      candidate = held->end();
    }
    for (uint32_t i = 0; i < count(); ++i) {
      if (overlaps(slots_[i], candidate, candidate + len) && slots_[i].valid) {
        slots_[i].valid = false;
        changed_.push_back(i);
      }
    }
    *offset = static_cast<uint32_t>(candidate);
    return 0;
  }

  void push(uint32_t offset, uint32_t len, uint32_t timestamp) {
    const uint32_t index = (latest_ + 1u) % count();
    ModelSlot &s = slots_[index];
    s.offset = offset;
    s.len = len;
    s.valid = true;
    s.seq = next(slots_[latest_].seq);
    s.timestamp = timestamp;
    latest_ = static_cast<uint16_t>(index);
    changed_.assign(1, index);
  }

  int get_latest(ModelCursor *cursor, ModelUnit *unit) {
    changed_.clear();
    const uint16_t i = latest_;
    if (!slots_[i].valid) {
      ++latest_callbacks_;
      return RINGBUFFER_ERR_UNAVAILABLE;
    }
    if (slots_[i].holds == kMostHolds) return RINGBUFFER_ERR_UNAVAILABLE;
    hand_out(i, unit);
    cursor->index = i;
    cursor->seq = slots_[i].seq;
    return 0;
  }

  int get_next(ModelCursor *cursor, ModelUnit *unit) {
    changed_.clear();
    if (cursor->index >= count()) return RINGBUFFER_ERR_PARAM;
    if (cursor->seq == slots_[latest_].seq) return RINGBUFFER_ERR_NO_NEW;
    const uint16_t i = static_cast<uint16_t>((cursor->index + 1u) % count());
    const uint32_t expected = next(cursor->seq);
    if (slots_[i].seq != expected || !slots_[i].valid || slots_[i].holds == kMostHolds) {
      return RINGBUFFER_ERR_UNAVAILABLE;
    }
    cursor->index = i;
    cursor->seq = expected;
    hand_out(i, unit);
    return 0;
  }

  int get_current(const ModelCursor &cursor, ModelUnit *unit) {
    changed_.clear();
    if (cursor.index >= count()) return RINGBUFFER_ERR_PARAM;
    const ModelSlot &s = slots_[cursor.index];
    if (s.seq != cursor.seq || !s.valid || s.holds == kMostHolds) {
      return RINGBUFFER_ERR_UNAVAILABLE;
    }
    hand_out(cursor.index, unit);
    return 0;
  }

  int put(uint32_t index) {
    changed_.clear();
    if (index >= count()) return RINGBUFFER_ERR_PARAM;
    if (slots_[index].holds != 0) --slots_[index].holds;
    changed_.push_back(index);
    return 0;
  }

 private:
  static constexpr uint16_t kMostHolds = 0xFFFF;

  static uint32_t next(uint32_t seq) { return (seq + 1) % 2147483647u; }

  // A slot of length 0 meets [from, to) when it lies within from..to, both ends included.
  static bool overlaps(const ModelSlot &s, uint64_t from, uint64_t to) {
    return (from < s.end() || from <= s.offset) && (s.offset < to || s.end() <= to);
  }

  void hand_out(uint16_t i, ModelUnit *unit) {
    ModelSlot &s = slots_[i];
    ++s.holds;
    *unit = {s.len, s.offset, s.timestamp, i};
    changed_.push_back(i);
  }

  uint32_t size_;
  std::vector<ModelSlot> slots_;
  uint16_t latest_;
  uint32_t latest_callbacks_ = 0;
  std::vector<uint32_t> changed_;
};

}  // namespace vexo::test
