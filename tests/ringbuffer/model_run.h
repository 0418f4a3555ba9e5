// tests/ringbuffer/model_run.h: one seeded random run of the library's ring buffer beside
// the plain model (ring_model.h), compared after every operation.
//
// The operations: reservations of every kind of length (from 1 byte to more than the
// area), pushes of the space reserved or of other descriptors (zero-length, shortened,
// lengthened, past the area, ending past 2^32), the three gets on several cursors, puts
// (in any order, some twice, some with an index out of range), and a latest-unit callback
// that counts its calls. After each operation the results, the descriptors, the cursors
// and every slot the operation changed must agree; every slot, every 1024 operations and
// at the end. Some runs start just before the sequence numbers wrap. Used by the test suite
// (short runs) and by a bench target (10^8 operations).
#pragma once

#include <stdint.h>
#include <string.h>
#include <time.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ringbuffer/record.h"
#include "ringbuffer/ring_model.h"

namespace vexo::test {

class ModelRun {
 public:
  static constexpr int kReaders = 4;

  ModelRun(int32_t key, uint32_t size, uint32_t count, uint32_t seed)
      : model_(size, count), random_(seed), size_(size), count_(count) {
    rb_ = ringbuffer_create(key, size, count);
    if (rb_ == nullptr) {
      failure_ = "ringbuffer_create failed";
      return;
    }
    record_ = ringbuffer::record_of(rb_);
    ringbuffer_register_latest_cb(rb_, count_call, &latest_calls_);
    for (auto &cursor : cursors_) ringbuffer_attach(key, &cursor);
    if (seed % 3 == 0) {  // the sequence numbers wrap within the run
      const uint32_t seq = 2147483646u - below(40);
      model_.set_newest_seq(seq);
      record_->slots[count - 1].word = ringbuffer::word_of(seq, false, 0);
      *record_->published = ringbuffer::published_of(static_cast<uint16_t>(count - 1), seq);
    }
  }
  ~ModelRun() {
    if (rb_ == nullptr) return;
    for (int r = 0; r < kReaders; ++r) {
      for (const auto &held : held_[r]) ringbuffer_put_unit(&cursors_[r], &held.unit);
      ringbuffer_detach(&cursors_[r]);
    }
    ringbuffer_unregister_latest_cb(rb_, count_call);
    ringbuffer_destroy(rb_);
  }
  ModelRun(const ModelRun &) = delete;
  ModelRun &operator=(const ModelRun &) = delete;

  // One random operation on both; false once they have disagreed (failure() says how).
  bool step() {
    if (!failure_.empty()) return false;
    ++steps_;
    const uint32_t pick = below(100);
    if (pick < 25) {
      reserve();
    } else if (pick < 50) {
      push();
    } else if (pick < 85) {
      get();
    } else {
      put();
    }
    if (failure_.empty()) compare_slots(steps_ % 1024 == 0);
    return failure_.empty();
  }

  // Every slot compared once more.
  bool finish() {
    if (failure_.empty()) compare_slots(true);
    return failure_.empty();
  }

  const std::string &failure() const { return failure_; }

 private:
  struct Held {
    ringbuffer_unit unit;
    ModelUnit model;
  };

  static void count_call(void *calls) { ++*static_cast<uint32_t *>(calls); }

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  // Records the first disagreement: what (of slot `slot`, unless it is kNoSlot) is ours
  // here and model in the model.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  template <typename T>
  void differ(const char *what, T ours, T model, uint32_t slot = kNoSlot) {
    if (!failure_.empty() || ours == model) return;
    std::ostringstream text;
    text << "step " << steps_ << " (" << operation_ << "): ";
    if (slot != kNoSlot) text << "slot " << slot << "'s ";
    text << what << " is " << +ours << ", the model says " << +model;
    failure_ = text.str();
  }

  uint32_t wanted_length() {
    switch (below(12)) {
      case 0:
        return size_;
      case 1:
        return size_ + 1 + below(10);
      case 2:
        return 1 + below(size_);
      case 3:
        return 1;
      default:
        return 1 + below(size_ / 8 + 1);
    }
  }

  void reserve() {
    const uint32_t len = wanted_length();
    operation_ = "reserve " + std::to_string(len);
    uint32_t offset = 0;
    const int expected = model_.reserve(len, &offset);
    ringbuffer_space space = {nullptr, 0, 0};
    const int result = ringbuffer_get_empty_buffer(rb_, len, &space);
    differ("the result", result, expected);
    if (result != 0 || expected != 0) return;
    differ("the offset", space.offset, offset);
    differ("the length", space.len, len);
    differ("addr - data", static_cast<uint64_t>(space.addr - record_->data), uint64_t{offset});
    pending_ = space;
    has_pending_ = true;
  }

  void push() {
    ringbuffer_space space = pending_;
    if (!has_pending_ || below(24) == 0) {  // a descriptor no reservation gave
      space.offset = below(size_ + 1);
      space.len = below(size_ / 4 + 1);
    }
    switch (below(24)) {
      case 0:
      case 1:
      case 2:
        space.len = 0;
        break;
      case 3:
      case 4:
        space.len = below(space.len + 1);  // shorter than reserved
        break;
      case 5:
        space.offset = size_ + below(size_);
        break;
      case 6:
        space.len = 0xFFFFFFF0u - below(100);
        break;
      case 7:
        space.len = 0u - space.offset;  // ends exactly at 2^32
        break;
      case 8:
        space.len = space.len + below(size_);
        break;
      default:
        break;
    }
    operation_ = "push " + std::to_string(space.offset) + "+" + std::to_string(space.len);
    space.addr = record_->data + (space.offset < size_ ? space.offset : 0);
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    ringbuffer_push_unit(rb_, &space);
    const uint32_t after = static_cast<uint32_t>(time(nullptr));
    const uint32_t stamped = record_->slots[record_->latest].timestamp;
    if (stamped < before || stamped > after) differ("the push time", stamped, before);
    model_.push(space.offset, space.len, stamped);
    has_pending_ = below(4) == 0;  // sometimes pushed twice, a writer's mistake
  }

  void get() {
    const int r = static_cast<int>(below(kReaders));
    if (held_[r].size() >= 8) return put_by(r);
    ringbuffer_unit unit = {0, nullptr, 0, 0};
    ModelUnit model_unit;
    int result, expected;
    const uint32_t calls = latest_calls_, model_calls = model_.latest_callbacks();
    switch (below(3)) {
      case 0:
        operation_ = "get latest";
        expected = model_.get_latest(&model_cursors_[r], &model_unit);
        result = ringbuffer_get_latest_unit(&cursors_[r], &unit);
        break;
      case 1:
        operation_ = "get next";
        expected = model_.get_next(&model_cursors_[r], &model_unit);
        result = ringbuffer_get_next_unit(&cursors_[r], &unit);
        break;
      default:
        operation_ = "get current";
        expected = model_.get_current(model_cursors_[r], &model_unit);
        result = ringbuffer_get_current_unit(&cursors_[r], &unit);
        break;
    }
    operation_ += " by reader " + std::to_string(r);
    differ("the result", result, expected);
    differ("the latest-unit calls", latest_calls_ - calls, model_.latest_callbacks() - model_calls);
    differ("the cursor's seq", cursors_[r].seq, model_cursors_[r].seq);
    differ("the cursor's index", cursors_[r].index, model_cursors_[r].index);
    if (result != 0 || expected != 0) return;
    differ("the unit's len", unit.len, model_unit.len);
    differ("the unit's offset", static_cast<uint64_t>(unit.addr - record_->data),
           uint64_t{model_unit.offset});
    differ("the unit's timestamp", unit.timestamp, model_unit.timestamp);
    differ("the unit's index", unit.index, model_unit.index);
    held_[r].push_back({unit, model_unit});
  }

  void put() { put_by(static_cast<int>(below(kReaders))); }

  void put_by(int r) {
    ringbuffer_unit unit = {0, nullptr, 0, 0};
    if (held_[r].empty() || below(30) == 0) {
      // One too many (a unit already put), or an index out of range.
      unit.index = static_cast<uint16_t>(below(2) == 0 ? below(count_) : count_ + below(8));
      if (unit.index < count_ && !held_[r].empty()) unit.index = held_[r].back().unit.index;
    } else {
      const size_t at = below(static_cast<uint32_t>(held_[r].size()));
      unit = held_[r][at].unit;
      held_[r].erase(held_[r].begin() + static_cast<ptrdiff_t>(at));
    }
    operation_ = "put " + std::to_string(unit.index) + " by reader " + std::to_string(r);
    differ("the result", ringbuffer_put_unit(&cursors_[r], &unit), model_.put(unit.index));
  }

  void compare_slot(uint32_t i) {
    const ringbuffer::Slot &ours = record_->slots[i];
    const ModelSlot &model = model_.slot(i);
    differ("valid", ringbuffer::valid_in(ours.word), model.valid, i);
    differ("holds", ringbuffer::holds_in(ours.word), model.holds, i);
    differ("claim", ringbuffer::claimed(ours.word), false, i);
    differ("seq", ringbuffer::seq_in(ours.word), model.seq, i);
    differ("offset", ours.offset, model.offset, i);
    differ("len", ours.len, model.len, i);
    differ("timestamp", ours.timestamp, model.timestamp, i);
  }

  void compare_slots(bool every) {
    differ("the newest index", record_->latest, model_.latest());
    differ("the published index", ringbuffer::index_in(*record_->published), model_.latest());
    differ("the published seq", ringbuffer::seq_in(*record_->published),
           model_.slot(model_.latest()).seq);
    if (every) {
      for (uint32_t i = 0; i < count_; ++i) compare_slot(i);
    } else {
      for (uint32_t i : model_.changed()) compare_slot(i);
    }
  }

  RingModel model_;
  std::mt19937 random_;
  uint32_t size_;
  uint32_t count_;
  ::ringbuffer *rb_ = nullptr;
  ringbuffer::Record *record_ = nullptr;
  ringbuffer_reader cursors_[kReaders];
  ModelCursor model_cursors_[kReaders];
  std::vector<Held> held_[kReaders];
  ringbuffer_space pending_ = {nullptr, 0, 0};
  bool has_pending_ = false;
  uint32_t latest_calls_ = 0;
  uint64_t steps_ = 0;
  std::string operation_;
  std::string failure_;
};

}  // namespace vexo::test
